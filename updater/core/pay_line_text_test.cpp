/*
 * Checks the pay-line text helpers and the received-file name filter against tables of inputs and
 * expected results. The tests share no state and can run in any order. The stored-number test
 * feeds the encoder's output to the decoder, then changes it one letter at a time to see the check
 * refuse it.
 */
#include "pay_line_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PayLineText, LoginNameFromTheLastSwitch) {
    struct Case {
        std::vector<const char*> args;
        const char* name;
    };
    // Rows with two switches would fail a scan that stops at the first match, and "/zorv1x" shows
    // that a matching start is not enough.
    const Case cases[] = {
        {{"FETCHUPD"}, "drvk0\r"},
        {{"FETCHUPD", "0"}, "drvk0\r"},
        {{"FETCHUPD", "/ZORV1"}, "zorv1\r"},
        {{"FETCHUPD", "/zorv3", "/Zorv1"}, "zorv1\r"},
        {{"FETCHUPD", "/zorv1", "x", "/zorv3"}, "zorv3\r"},
        {{"FETCHUPD", "/zorv2"}, "drvk0\r"},
        {{"FETCHUPD", "/zorv1x"}, "drvk0\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater::PickLoginName(int(c.args.size()), c.args.data()), c.name) << c.args.back();
}

TEST(PayLineText, DialStringAndItsHiddenStatus) {
    // The comma and the hyphens drop out, leaving 9 and 19005550199; the status then hides the
    // final 0199.
    const std::string dial = updater::BuildDialString("9,", "1-900-555-0199");
    EXPECT_EQ(dial, "919005550199");
    EXPECT_EQ(updater::DialingText(dial), "Dialing (91900555xxxx)...");
    EXPECT_EQ(updater::DialingText("12"), "Dialing (xxxx)...");
    EXPECT_EQ(updater::DialingText(""), "Dialing (xxxx)...");
}

TEST(PayLineText, PromptWatch) {
    struct Case {
        const char* text;
        bool prompt;
    };
    // In "xlogin: " the colon is the seventh character and pushes the x out of the window. The
    // semicolon has code 59, so it never enters and the window stays at five letters.
    const Case cases[] = {
        {"Welcome\r\nlogin:", true},
        {"LOGIN:", true},
        {"Login :", true},           // the blank never enters the window
        {"log-in:", true},           // nor does the hyphen
        {"login", false},
        {"ogin:", false},
        {"xlogin: ", true},
        {"login;", false},
    };
    for (const Case& c : cases) {
        // A new watch for each row, since the window keeps letters between calls.
        updater::PromptWatch watch;
        bool seen = false;
        for (const char* p = c.text; *p; ++p) seen = seen || watch.Feed(*p);
        EXPECT_EQ(seen, c.prompt) << c.text;
    }
}

TEST(PayLineText, StoredNumberRoundTripsAndChecks) {
    // The empty number still has a stored form, its check letters alone, and "\xff\x01" covers
    // bytes outside printable text.
    for (const char* number : {"", "1-900-555-0199", "+972 3 5551234", "\xff\x01"}) {
        const std::string stored = updater::EncodeStoredNumber(number);
        std::string back;
        ASSERT_TRUE(updater::DecodeStoredNumber(stored.c_str(), back)) << number;
        EXPECT_EQ(back, number);
        for (char c : stored) EXPECT_TRUE(c >= 'A' && c <= 'P');
    }
    const std::string stored = updater::EncodeStoredNumber("19005550199");
    std::string back;
    for (size_t i = 0; i < stored.size(); ++i) {
        std::string bad = stored;
        // The replacement stays within 'A' to 'P', so the range of letters alone cannot refuse it.
        bad[i] = bad[i] == 'A' ? 'B' : 'A';
        EXPECT_FALSE(updater::DecodeStoredNumber(bad.c_str(), back)) << i;
        EXPECT_TRUE(back.empty());
    }
    // In turn: no check letters, two odd lengths, digits, lower case, and letters just past 'P'.
    for (const char* bad : {"", "A", "ABC", "19005550199", "aaaa", "QQQQ"}) EXPECT_FALSE(updater::DecodeStoredNumber(bad, back));
    EXPECT_FALSE(updater::DecodeStoredNumber(nullptr, back));
    EXPECT_EQ(updater::EncodeStoredNumber(std::string(40, '1')), "");
}

}  // namespace

#include "pay_line_receive.h"

namespace {

TEST(PayLineReceive, OnlyTheTwoExpectedNamesAreStored) {
    struct Case {
        const char* wire;
        const char* stored;  // null: refused
    };
    // Only the part after the last slash of either kind counts, so a trailing slash leaves no name
    // to accept.
    const Case cases[] = {
        {"VIRSIG.DW_", "VIRSIG.DW_"},
        {"scaneng.dw_", "SCANENG.DW_"},
        {"/srv/updates/virsig.dw_", "VIRSIG.DW_"},
        {"..\\..\\SCANENG.DW_", "SCANENG.DW_"},
        {"VIRSIG.DW_/", nullptr},
        {"../AV.INI", nullptr},
        {"SCANENG.DLL", nullptr},
        {"VIRSIG.DW_.EXE", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string stored;
        EXPECT_EQ(updater::PayLineStoredName(c.wire, stored), c.stored != nullptr) << c.wire;
        if (c.stored) {
            EXPECT_EQ(stored, c.stored) << c.wire;
        }
    }
}

}  // namespace
