#include "stop_list.h"

#include <gtest/gtest.h>

namespace av::stop {
namespace {

TEST(StopList, TitlesCompareInUpperCaseAndSetUpWindowsAreSpared) {
    struct Case {
        const char* title;
        bool matches;
    } cases[] = {
        {"zOrV AntiVirus Job Manager", true},
        {"Tovo for Windows 95/98", true},
        {"Watchkeep for Windows 95/98", true},
        {"ZORV AntiVirus Setup - install", false},
        {"Installing zOrV components", false},
        {"ZORVX Editor", false},
        {"My Tovo", false},  // a word must be followed by a blank
        {"", false},
        {"Notepad", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TitleMatches(c.title), c.matches) << c.title;
    // Only the characters a title is read with count.
    EXPECT_FALSE(TitleMatches(std::string(kTitleMax, 'x') + "ZORV "));
}

TEST(StopList, EachProcessOnceInTheOrderMet) {
    ProcessList list;
    for (uint32_t id : {7u, 3u, 7u, 9u, 3u}) list.Add(id);
    EXPECT_EQ(list.Ids(), (std::vector<uint32_t>{7, 3, 9}));
}

}  // namespace
}  // namespace av::stop
