// The pace of the progress texts: at most one showing per interval, nothing
// lost (the latest text is shown by the next notification once the interval
// has passed), and everything shown at once when asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress_pacer.h"

namespace av::desk {
namespace {

class Screen : public ProgressTexts {
public:
    std::vector<std::string> shown;
    void ShowDirectory(const std::string& path) override { shown.push_back("dir " + path); }
    void ShowFile(const std::string& path) override { shown.push_back("file " + path); }
    void ToggleActivity() override { shown.push_back("activity"); }
};

constexpr uint32_t kStep = ProgressPacer::kIntervalMs;

struct Event {
    char kind;  // 'd' directory, 'f' file, 'a' activity, 't' any other notification, 'n' now
    const char* text;
    uint32_t at;
    std::vector<std::string> shows;
};

TEST(ProgressPacer, ShowsAtMostOncePerIntervalAndLosesNothing) {
    struct Case {
        const char* what;
        std::vector<Event> events;
    } cases[] = {
        {"the first texts show at once",
         {{'d', "C:\\DOS", 5, {"dir C:\\DOS"}}, {'f', "C:\\DOS\\A.COM", 6, {}}}},
        {"texts within the interval are held, the latest shows at its end",
         {{'f', "A.COM", 0, {"file A.COM"}},
          {'a', "", 1, {}},
          {'f', "B.COM", 2, {}},
          {'f', "C.COM", 50, {}},
          {'t', "", kStep - 1, {}},
          {'t', "", kStep, {"file C.COM", "activity"}},
          {'t', "", 2 * kStep + 5, {}}}},
        {"a long file that only polls still shows its own name",
         {{'f', "SMALL.COM", 0, {"file SMALL.COM"}},
          {'d', "C:\\BIG", 10, {}},
          {'f', "HUGE.EXE", 11, {}},
          {'a', "", 3000, {"dir C:\\BIG", "file HUGE.EXE", "activity"}}}},
        {"a detection shows what is held at once",
         {{'f', "A.COM", 0, {"file A.COM"}}, {'f', "INFECTED.COM", 1, {}},
          {'n', "", 2, {"file INFECTED.COM"}}, {'f', "NEXT.COM", 3, {}}}},
        {"an empty directory changes nothing",
         {{'d', "", 0, {}}, {'d', "C:\\", 1, {"dir C:\\"}}}},
        {"the millisecond count wraps",
         {{'f', "A.COM", 0xFFFFFFF0u, {"file A.COM"}},
          {'f', "B.COM", 0xFFFFFFFFu, {}},
          {'t', "", kStep - 0x11, {}},
          {'t', "", kStep - 0x10, {"file B.COM"}}}},
    };
    for (const Case& c : cases) {
        ProgressPacer pacer;
        Screen screen;
        for (const Event& e : c.events) {
            screen.shown.clear();
            switch (e.kind) {
                case 'd': pacer.Directory(e.text, e.at, screen); break;
                case 'f': pacer.File(e.text, e.at, screen); break;
                case 'a': pacer.Activity(e.at, screen); break;
                case 't': pacer.Tick(e.at, screen); break;
                case 'n': pacer.Flush(e.at, screen); break;
            }
            EXPECT_EQ(screen.shown, e.shows) << c.what << ", event at " << e.at;
        }
    }
}

// Ten thousand small files in one second: ten showings, not thirty thousand.
TEST(ProgressPacer, ManyFilesASecondCostTenShowings) {
    ProgressPacer pacer;
    Screen screen;
    for (uint32_t i = 0; i < 10000; ++i) {
        const uint32_t now = i / 10;  // 10 files a millisecond
        pacer.Activity(now, screen);
        pacer.File(("F" + std::to_string(i) + ".COM").c_str(), now, screen);
    }
    size_t activity = 0;
    for (const std::string& s : screen.shown) activity += s == "activity";
    EXPECT_EQ(activity, 10u);
    pacer.Flush(1000, screen);
    // The last file is never lost: a flush shows it (with the activity).
    ASSERT_GE(screen.shown.size(), 2u);
    EXPECT_EQ(screen.shown[screen.shown.size() - 2], "file F9999.COM");
}

}  // namespace
}  // namespace av::desk
