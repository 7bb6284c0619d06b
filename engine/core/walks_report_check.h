// The check that a report names its file, shared by the walk tests of both
// systems.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "port.h"
#include "scaneng.h"

namespace av::test {

// The path lengths the report tests walk: the directory part (with its
// backslash) and the name, from paths that fit every field to directory
// parts beyond the path part's 511 characters and a name of 255.
struct ReportPathRow {
    size_t directory;
    size_t name;
};
inline constexpr ReportPathRow kReportPathRows[] = {{60, 12},  {240, 12}, {250, 12},  {505, 12},
                                                    {530, 12}, {900, 200}, {1400, 255}};

// A directory path of `chars` characters below `top`: components of up to
// 200 characters, each level's letters its own, each with its backslash.
inline std::string LongDirectory(const std::string& top, size_t chars) {
    std::string dir = top;
    for (char c = 'a'; dir.size() < chars; ++c) {
        const size_t n = chars - dir.size() - 1 < 200 ? chars - dir.size() - 1 : 200;
        dir += std::string(n ? n : 1, c) + "\\";
    }
    return dir;
}

// Every report names its file, whatever the length of its directory part:
// codes 4 and 6 keep the path whole when it fits their 254 characters and
// otherwise the name whole (its last characters when the name alone does
// not fit) after a shortened directory part; codes 12 and 18 keep the name
// whole in the object field (its last 254 characters when longer) and a
// directory part longer than 511 characters is shortened. A shortened text
// holds the mark, so it never reads as another path. `path` and `object`
// are the path part and the object field as the host read them.
inline void ExpectReportNamesFile(AvU16 code, const std::string& path, const std::string& object,
                                  const std::string& full, const std::string& name) {
    const std::string mark = kShortenedPathMark;
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    if (code == AvNotifyScanFile || code == AvNotifyVirusFound) {
        EXPECT_LE(object.size(), 254u);
        if (full.size() <= 254) {
            EXPECT_EQ(object, full);
        } else {
            EXPECT_NE(object.find(mark), std::string::npos) << object;
            if (name.size() + 1 + mark.size() < 254) {
                EXPECT_TRUE(endsWith(object, "\\" + name)) << object;
                EXPECT_EQ(object.compare(0, 5, full, 0, 5), 0) << "the beginning is kept: " << object;
            } else {
                EXPECT_EQ(object, mark + name.substr(name.size() - (254 - mark.size())));
            }
        }
        return;
    }
    EXPECT_LE(path.size(), 511u);
    EXPECT_LE(object.size(), 254u);
    const std::string joined = path + object;
    EXPECT_TRUE(endsWith(joined, name)) << joined;
    if (object.empty()) {
        EXPECT_EQ(path, full);  // 256 to 510 characters go whole in the path part
    } else {
        EXPECT_EQ(object, name.size() <= 254 ? name : name.substr(name.size() - 254));
    }
    if (joined != full) {
        EXPECT_NE(path.find(mark), std::string::npos) << path;
        EXPECT_GT(full.size() - name.size(), 511u) << "only a directory part too long for its field is shortened";
    }
}

}  // namespace av::test
