// Native tests of the small portable helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "flag_bits.h"
#include "hebrew.h"
#include "installation_settings.h"
#include "page_scale.h"
#include "platform_code.h"
#include "profile.h"
#include "version_text.h"

namespace av {
namespace {

// Runs iconv over the bytes and returns what it wrote.
std::string Iconv(const std::string& in, const char* from, const char* to) {
    // mkstemp replaces the six X characters in place, so the name must be a writable array. The
    // command line below uses the finished name.
    char tmp[] = "/tmp/av_iconv_XXXXXX";
    int fd = mkstemp(tmp);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    std::fwrite(in.data(), 1, in.size(), f);
    // Closing writes out the buffered bytes. iconv opens the file by name, so before this it could
    // find it empty or short.
    std::fclose(f);
    std::string cmd = std::string("iconv -f ") + from + " -t " + to + " " + tmp;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) {
        // pclose waits for the command and gives its exit status, so a byte that iconv refuses
        // fails here and not only in the later comparison.
        EXPECT_EQ(pclose(p), 0) << cmd;
    }
    std::remove(tmp);
    return out;
}

TEST(Hebrew, LettersMatchIconvAndOtherBytesStay) {
    std::string letters;
    // These 27 codes are the Hebrew letters of code page 862, final forms included. Windows-1255
    // has them in the same order at 0xE0 to 0xFA, so 0x80 becomes 0xE0 and 0x9A becomes 0xFA.
    for (int c = 0x80; c <= 0x9A; ++c) letters += char(c);
    std::string expected = Iconv(letters, "CP862", "WINDOWS-1255");
    ASSERT_EQ(expected.size(), letters.size());
    std::string ours = letters;
    // The converters work in place and return the text's length, so the copy in ours is changed
    // and letters stays as the reference for the way back.
    EXPECT_EQ(DosHebrewToWindows(&ours[0]), letters.size());
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(WindowsHebrewToDos(&ours[0]), letters.size());
    EXPECT_EQ(ours, letters);

    // The loop starts at 1 because a zero byte is the terminator and would make an empty text.
    for (int c = 1; c <= 0xFF; ++c) {
        if (c >= 0x80 && c <= 0x9A) continue;
        char text[2] = {char(c), 0};
        DosHebrewToWindows(text);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), c) << c;
    }
    // The way back leaves a different range out: 0xE0 to 0xFA are the letters on the Windows side,
    // while 0x80 to 0x9A must now stay as they are.
    for (int c = 1; c <= 0xFF; ++c) {
        if (c >= 0xE0 && c <= 0xFA) continue;
        char text[2] = {char(c), 0};
        WindowsHebrewToDos(text);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), c) << c;
    }
    char empty[1] = {0};
    EXPECT_EQ(DosHebrewToWindows(empty), 0u);
    EXPECT_EQ(DosHebrewToWindows(nullptr), 0u);
}

TEST(FlagBits, SetTestCount) {
    EXPECT_EQ(TestFlagBit(0x8000, 15), 1);
    EXPECT_EQ(TestFlagBit(0x8000, 14), 0);
    // A bit number above 15 gives 2, which a caller can tell from a clear (0) or a set (1) bit.
    EXPECT_EQ(TestFlagBit(0xFFFF, 16), 2);
    EXPECT_EQ(TestFlagBit(0x0001, 0x100), 1);  // only the low byte counts
    EXPECT_EQ(CountFlagBits(0, 0), 16);
    // The second argument is the bit value to count: 0x0F0F has four set bits in each byte, so 8.
    // No bit has the value 2, so the next count is 0.
    EXPECT_EQ(CountFlagBits(0x0F0F, 1), 8);
    EXPECT_EQ(CountFlagBits(0x0F0F, 2), 0);
    uint16_t w = 0;
    SetFlagBit(w, 3, 1);
    SetFlagBit(w, 15, 1);
    // Bit 3 is 0x0008 and bit 15 is 0x8000, together 0x8008.
    EXPECT_EQ(w, 0x8008);
    SetFlagBit(w, 3, 0);
    SetFlagBit(w, 15, 2);   // other modes change nothing
    SetFlagBit(w, 16, 1);   // no bit 16
    EXPECT_EQ(w, 0x8000);
}

TEST(VersionText, VersionsAndDates) {
    char t[kVersionTextSize];
    FormatVersionWord(1234, 0, t, sizeof t);
    EXPECT_STREQ(t, "12.34");
    // The second argument is taken off the major part only: 1234 splits into 12 and 34, and 12 - 2
    // gives 10.34.
    FormatVersionWord(1234, 2, t, sizeof t);
    EXPECT_STREQ(t, "10.34");
    // The minor part keeps two digits, so 705 is 7.05 and not 7.5, while the major part gets no
    // leading zero.
    FormatVersionWord(705, 0, t, sizeof t);
    EXPECT_STREQ(t, "7.05");
    FormatVersionWord(350, 2, t, sizeof t);
    EXPECT_STREQ(t, "1.50");

    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day in the
    // low five bits: 19 * 512 + 3 * 32 + 15 = 9839.
    uint16_t march15 = uint16_t(((1999 - 1980) << 9) | (3 << 5) | 15);
    struct Case { int iDate; const char* text; } cases[] = {
        {0, "03/15/1999"}, {1, "15/03/1999"}, {2, "1999/03/15"}, {3, ""}, {-1, ""},
    };
    for (const Case& c : cases) {
        // An order outside 0 to 2 returns false and must also empty the buffer, which still holds
        // the date of the case before.
        EXPECT_EQ(FormatDosDate(march15, c.iDate, t, sizeof t), c.text[0] != 0);
        EXPECT_STREQ(t, c.text) << c.iDate;
    }
}

TEST(PageScale, CustomResolutionAndPaperTable) {
    struct Case {
        const char* what;
        PageScaleInput mode;
        int width, height;
        uint16_t x, y;
    } cases[] = {
        // Custom 210 x 297 mm (tenths), integer quotients.
        {"custom", {0, 2970, 2100, 0, 0}, 4960, 7015, 4960 / 210, 7015 / 297},
        // 300 dpi: 300 * 0.03927729772191673 = 11.78 -> 11.
        {"resolution", {9, 0, 0, 300, 300}, 0, 0, 11, 11},
        {"resolution 600x300", {9, 0, 0, 600, 300}, 0, 0, 23, 11},
        // A draft code in place of the x resolution takes the y resolution.
        {"draft quality", {9, 0, 0, -1, 600}, 0, 0, 23, 23},
        // A4 from the table: 4960 / 210 = 23.6, 7016 / 297 = 23.6.
        {"A4 table", {9, 0, 0, 0, 0}, 4960, 7016, 23, 23},
        // Letter: 2550 / 215.9 = 11.8, 3300 / 279.4 = 11.8.
        {"letter table", {1, 0, 0, 0, 0}, 2550, 3300, 11, 11},
        // No dimensions for code 24: letter size is used.
        {"C sheet", {24, 0, 0, 0, 0}, 2550, 3300, 11, 11},
        {"custom of zero", {0, 0, 0, 0, 0}, 2550, 3300, 11, 11},
        {"custom of zero with resolution", {0, 0, 0, 300, 300}, 2550, 3300, 11, 11},
    };
    for (const Case& c : cases) {
        // The filler value shows an output that was never written, since no case expects 0xEEEE.
        uint16_t x = 0xEEEE, y = 0xEEEE;
        GetPageScale(c.mode, c.width, c.height, &x, &y);
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
    }
    double w, h;
    // These codes have no millimetre size. The codes tried in the next loop lie right beside them,
    // so a gap that is one too wide or too narrow fails.
    for (int code : {24, 25, 26, 36, 42}) EXPECT_FALSE(PaperSizeMm(code, &w, &h)) << code;
    for (int code : {1, 23, 27, 35, 37, 41}) EXPECT_TRUE(PaperSizeMm(code, &w, &h)) << code;
}

TEST(PlatformCode, FromVersion) {
    // Under id 2 only the exact versions 3.51 and 4.0 have codes of their own; 3.50 and 4.10 fall
    // to the general 2. An unknown id such as 3 gives 1.
    struct Case { unsigned id, major, minor; int code; } cases[] = {
        {0, 3, 10, 7}, {1, 4, 10, 5}, {1, 4, 0, 5}, {2, 3, 51, 3}, {2, 4, 0, 4},
        {2, 4, 10, 2}, {2, 5, 1, 2}, {2, 6, 1, 2}, {2, 3, 50, 2}, {3, 10, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformCodeFromVersion(c.id, c.major, c.minor), c.code) << c.id << " " << c.major;
}

// The text mixes both kinds of line end, repeats a key in another case and has VersionOffset in
// two sections, so a lookup must respect the section.
const char* const kProfileText =
    "; a comment\r\n"
    "[Intl]\r\n"
    "iDate = 2 \r\n"
    "sLong=\"quoted value\"\r\n"
    "  [ Product ]  \r\n"
    "Title = My Scanner\r\n"
    "title=second is ignored\r\n"
    "VersionOffset=7x\r\n"
    "Neg=-5\r\n"
    "Blank=\r\n"
    "ShortName=BAD\\NAME\r\n"
    "[Monitor]\n"
    "AlarmSound=0\n"
    "VersionOffset=1000\n";

TEST(Profile, TextProfileFollowsTheWindowsRules) {
    TextProfile p(kProfileText);
    char out[64];
    // The result is the stored length without the terminator: the blanks around "2" are dropped,
    // leaving 1.
    EXPECT_EQ(p.GetString("intl", "IDATE", "x", out, sizeof out), 1u);
    EXPECT_STREQ(out, "2");
    EXPECT_EQ(p.GetInt("intl", "iDate", 100), 2);
    EXPECT_EQ(p.GetInt("intl", "missing", 100), 100);
    p.GetString("Intl", "sLong", "", out, sizeof out);
    EXPECT_STREQ(out, "quoted value");
    p.GetString("product", "title", "", out, sizeof out);
    EXPECT_STREQ(out, "My Scanner");
    // A number is read up to the first character that is no digit, so "7x" gives 7.
    EXPECT_EQ(p.GetInt("Product", "VersionOffset", 0), 7);
    EXPECT_EQ(p.GetInt("Product", "Neg", 0), -5);
    EXPECT_EQ(p.GetInt("Product", "Blank", 42), 42);  // empty counts as missing
    EXPECT_EQ(p.GetString("Product", "none", "def  ", out, sizeof out), 3u);
    EXPECT_STREQ(out, "def");
    // Four bytes hold three characters and the terminator, so the title is cut to "My " and the
    // blank at the cut stays.
    EXPECT_EQ(p.GetString("Product", "Title", "", out, 4), 3u);
    EXPECT_STREQ(out, "My ");
}

TEST(InstallationSettings, DefaultsLimitsAndValues) {
    TextProfile empty("");
    ProductSettings ps;
    ReadProductSettings(empty, ps);
    EXPECT_STREQ(ps.title, "zOrV AntiVirus");
    EXPECT_STREQ(ps.shortName, "ZORVAV");
    EXPECT_EQ(ps.versionOffset, 0);
    EXPECT_STREQ(ps.aboutText, "X");

    TextProfile p(kProfileText);
    // The record is used again on purpose: each reading must replace what the one before it left.
    ReadProductSettings(p, ps);
    EXPECT_STREQ(ps.title, "My Scanner");
    EXPECT_EQ(ps.versionOffset, 7);
    EXPECT_STREQ(ps.shortName, "ZORVAV");  // a name with a backslash is refused

    TextProfile longTitle("[Product]\nTitle=" + std::string(60, 'T') + "\nShortName=MYAV\n");
    ReadProductSettings(longTitle, ps);
    // Sixty characters are cut to 39, with the terminator behind them, and are not refused as the
    // bad short name is.
    EXPECT_EQ(std::strlen(ps.title), 39u);
    EXPECT_STREQ(ps.shortName, "MYAV");

    MonitorSettings ms;
    ReadMonitorSettings(p, ms);
    EXPECT_EQ(ms.alarmSound, 0);
    EXPECT_EQ(ms.versionOffset, 0);  // 1000 is out of range
    UpdaterSettings us;
    ReadUpdaterSettings(empty, us);
    EXPECT_EQ(us.versionOffset, 0);
    EXPECT_STREQ(us.payLineNumber, "");
}

}  // namespace
}  // namespace av
