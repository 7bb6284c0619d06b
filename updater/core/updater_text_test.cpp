/*
 * Checks the text helpers with fixed inputs and exact results, padding spaces included. The cases
 * centre on the edges: missing or malformed arguments, the 16-bit maximum, a null text, an empty
 * support number and stray percent signs.
 */
#include "updater_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(UpdaterText, AgeFromTheFirstArgument) {
    struct Case {
        std::vector<const char*> args;
        uint16_t age;
    };
    const Case cases[] = {
        {{"FETCHUPD"}, 0},  {{"FETCHUPD", "0"}, 0},     {{"FETCHUPD", "35"}, 35},
        {{"FETCHUPD", "x"}, 0}, {{"FETCHUPD", "12x"}, 0}, {{"FETCHUPD", "65535"}, 65535},
        {{"FETCHUPD", "65536"}, 0}, {{"FETCHUPD", "-3"}, 0}, {{"FETCHUPD", "/zorv1"}, 0},
    };
    // argc is taken from the vector's size, so the first case has no argument to read. The last
    // argument is printed on failure to identify the case.
    for (const Case& c : cases) EXPECT_EQ(updater::ParseAge(int(c.args.size()), c.args.data()), c.age) << c.args.back();
}

TEST(UpdaterText, VersionAndReleaseTexts) {
    EXPECT_EQ(updater::VersionText(350, 1), "  2.50 ");  // "%2u" pads the 2
    EXPECT_EQ(updater::VersionText(1234, 0), " 12.34 ");
    // 50 - 100 is negative and is raised to 0.
    EXPECT_EQ(updater::VersionText(50, 1), "  0.00 ");
    EXPECT_EQ(updater::ReleaseText(350, 1), "02.50");
    EXPECT_EQ(updater::ReleaseText(0, 0), "00.00");
}

TEST(UpdaterText, EditionText) {
    EXPECT_TRUE(updater::IsEditionText("Talbrek edition"));
    EXPECT_FALSE(updater::IsEditionText("REGULAR VERSION"));
    EXPECT_FALSE(updater::IsEditionText(nullptr));
}

// The support number comes from the installation; without one the texts
// still read as sentences.
TEST(UpdaterText, SupportContactFillsTheTexts) {
    EXPECT_EQ(updater::SupportContact("555-0177"), "zOrV Support at 555-0177");
    EXPECT_EQ(updater::SupportContact(""), "zOrV Support");
    EXPECT_EQ(updater::FillText("Call %s. Or %s!", "us"), "Call us. Or us!");
    // Only the exact pair "%s" is replaced; a lone "%", even as the last character, is copied
    // unchanged.
    EXPECT_EQ(updater::FillText("100% sure, %d %", "x"), "100% sure, %d %");
}

}  // namespace
