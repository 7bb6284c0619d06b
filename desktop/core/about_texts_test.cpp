/*
 * Pins the exact texts of the About box helpers, with dates checked through a table of conversions
 * and their expected results.
 */
#include "about_texts.h"

#include <gtest/gtest.h>

#include "options_record.h"

namespace av::desk {
namespace {

TEST(AboutTexts, ProgramVersionAndAboutText) {
    EXPECT_EQ(ProgramVersionText(0), "22.16");
    EXPECT_EQ(ProgramVersionText(2), "20.16");
    // 22 - 15 is 7, which the two-character field pads with a leading space.
    EXPECT_EQ(ProgramVersionText(15), " 7.16");
    EXPECT_TRUE(IsAboutTextShown("zOrV AntiVirus"));
    EXPECT_TRUE(IsAboutTextShown(""));
    EXPECT_FALSE(IsAboutTextShown("X hidden"));
    EXPECT_TRUE(IsAboutTextShown("x lower case is shown"));
}

// The table takes each of the six pairs of different orders once, plus one pair of equal orders.
// Day 1 and month 12 differ, so a missed or doubled exchange shows in the result.
TEST(AboutTexts, DatesBetweenOrders) {
    struct Case {
        const char* date;
        int from, to;
        const char* expected;
    };
    const Case cases[] = {
        {kProgramDate, kDateDmy, kDateDmy, "01/12/1998"},
        {kProgramDate, kDateDmy, kDateMdy, "12/01/1998"},
        {kProgramDate, kDateDmy, kDateYmd, "1998/12/01"},
        {"1998/12/01", kDateYmd, kDateDmy, "01/12/1998"},
        {"1998/12/01", kDateYmd, kDateMdy, "12/01/1998"},
        {"12/01/1998", kDateMdy, kDateYmd, "1998/12/01"},
        {"12/01/1998", kDateMdy, kDateDmy, "01/12/1998"},
        // Unknown orders and texts that are not dates stay as they are.
        {kProgramDate, kDateDmy, 3, "01/12/1998"},
        {kProgramDate, 0, kDateYmd, "01/12/1998"},
        {"1/2/98", kDateDmy, kDateYmd, "1/2/98"},
        {"", kDateMdy, kDateYmd, ""},
    };
    for (const Case& c : cases) {
        // The message names the failing row, which the line number alone would not tell.
        EXPECT_EQ(ConvertDateOrder(c.date, c.from, c.to), c.expected) << c.date << " " << c.from << "->" << c.to;
    }
    EXPECT_EQ(DateOrderOfIDate(0), kDateMdy);
    EXPECT_EQ(DateOrderOfIDate(1), kDateDmy);
    EXPECT_EQ(DateOrderOfIDate(2), kDateYmd);
    // Values outside 0 to 2 must give 0, which ConvertDateOrder treats as no order and so leaves
    // the date alone.
    EXPECT_EQ(DateOrderOfIDate(7), 0);
    EXPECT_EQ(DateOrderOfIDate(-1), 0);
}

}  // namespace
}  // namespace av::desk
