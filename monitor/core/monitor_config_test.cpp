// The monitor's configuration: reading it from a registry that may hold
// anything, writing it back, the driver's option block and the two pages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor_config.h"

namespace mon {
namespace {

// The registry's type code for a text, which ReadMonitorConfig must not take as a number even when
// the value is four bytes long.
constexpr uint32_t kRegSz = 1;

// A registry in memory. keys maps a key path to its named values, and open holds the path of the
// last successful open, which QueryValue and SetDword then work on. The two counters let a test
// check that a key was opened and closed as often as it should be.
class FakeRegistry : public ConfigRegistry {
public:
    struct Value {
        uint32_t type;
        std::vector<uint8_t> bytes;
    };
    std::map<std::string, std::map<std::string, Value>> keys;
    // False makes CreateForWrite fail before it touches keys, like a key that the user may not
    // create.
    bool canCreate = true;
    std::string open;
    int opens = 0, closes = 0;

    void PutDword(const std::string& key, const char* name, uint32_t v) {
        // The low byte goes first, as Windows stores a REG_DWORD: 4 becomes the bytes 4, 0, 0, 0.
        keys[key][name] = {kRegDword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
    }
    bool OpenForRead(const std::string& path) override {
        // count() only looks; operator[] here would create the key that the test wants missing.
        if (!keys.count(path)) return false;
        open = path;
        ++opens;
        return true;
    }
    bool CreateForWrite(const std::string& path) override {
        if (!canCreate) return false;
        // Creates the key without values when it is missing and leaves the values of an existing
        // key alone.
        keys[path];
        open = path;
        ++opens;
        return true;
    }
    bool QueryValue(const char* name, uint32_t* type, std::vector<uint8_t>& data, size_t maxSize) override {
        auto& key = keys[open];
        auto it = key.find(name);
        // A value larger than maxSize fails as a whole instead of being cut, and the caller's type
        // and data stay untouched.
        if (it == key.end() || it->second.bytes.size() > maxSize) return false;
        *type = it->second.type;
        data = it->second.bytes;
        return true;
    }
    bool SetDword(const char* name, uint32_t value) override {
        PutDword(open, name, value);
        return true;
    }
    void Close() override { ++closes; }
};

const std::string kPath = "Software\\zOrV AntiVirus\\Tarvine configuration";

TEST(MonitorConfig, KeyPath) {
    EXPECT_EQ(ConfigKeyPath(kRegistryRoot, "zOrV AntiVirus"), kPath);
    // A null product name leaves an empty part in the path, so two backslashes stand side by side.
    EXPECT_EQ(ConfigKeyPath(kRegistryRoot, nullptr), "Software\\\\Tarvine configuration");
}

TEST(MonitorConfig, NoKeyGivesTheDefaults) {
    FakeRegistry reg;
    MonitorConfig c = ReadMonitorConfig(reg, kPath);
    EXPECT_EQ(c.howToHandle, 1u);
    EXPECT_EQ(c.whatFilesToScan, 31u);
    EXPECT_EQ(c.checkFloppy, 1u);
    EXPECT_EQ(reg.opens, 0);
}

TEST(MonitorConfig, ValuesOfTheWrongTypeOrSizeKeepTheirDefaults) {
    // The refused rows hold something other than the default of 1, so a value taken by mistake
    // shows in the result.
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<uint8_t> bytes;
        uint32_t expected;  // "How to handle virus" after reading
    } cases[] = {
        {"dword", kRegDword, {3, 0, 0, 0}, 3},
        {"four binary bytes", kRegBinary, {2, 0, 0, 0}, 2},
        {"text of four bytes", kRegSz, {'2', 0, 0, 0}, 1},
        {"two bytes", kRegDword, {2, 0}, 1},
        {"eight bytes", kRegBinary, {2, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"empty", kRegDword, {}, 1},
        {"unknown type", 0x1234, {2, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRegistry reg;
        reg.keys[kPath]["How to handle virus"] = {c.type, c.bytes};
        // 0 differs from the default of 1, so this value also shows that a refused value does not
        // stop the others from being read.
        reg.PutDword(kPath, "Check floppy", 0);
        MonitorConfig got = ReadMonitorConfig(reg, kPath);
        EXPECT_EQ(got.howToHandle, c.expected);
        EXPECT_EQ(got.whatFilesToScan, 31u);  // missing: default
        EXPECT_EQ(got.checkFloppy, 0u);
        // The key is closed once for its one open, also when a value in it was refused.
        EXPECT_EQ(reg.closes, 1);
    }
}

TEST(MonitorConfig, WriteThenReadGivesTheSameValues) {
    FakeRegistry reg;
    MonitorConfig c;
    // None of the three values is a default (1, 31, 1), so one that was not written or not read
    // back would show.
    c.howToHandle = 4;
    c.whatFilesToScan = 6;
    c.checkFloppy = 0;
    ASSERT_TRUE(WriteMonitorConfig(reg, kPath, c));
    EXPECT_EQ(reg.keys[kPath]["What files to scan"].type, kRegDword);
    MonitorConfig back = ReadMonitorConfig(reg, kPath);
    EXPECT_EQ(back.howToHandle, 4u);
    EXPECT_EQ(back.whatFilesToScan, 6u);
    EXPECT_EQ(back.checkFloppy, 0u);

    FakeRegistry locked;
    locked.canCreate = false;
    EXPECT_FALSE(WriteMonitorConfig(locked, kPath, c));
    // A SetDword after the failed creation would have added an entry here.
    EXPECT_TRUE(locked.keys.empty());
}

TEST(MonitorConfig, DriverOptionBlockFromWhatFilesToScan) {
    // For 0x10, bit 0 is clear, so word 0 loses its two lowest bits. In word 1, bit 4 keeps bit 0,
    // while the clear bits 1, 2 and 3 take away 0x2, 0x400 and 0x800, which leaves 0xFFFFF3FD.
    struct Case {
        uint32_t what, word0, word1;
    } cases[] = {
        {31, 0xFFFFFFFF, 0xFFFFFFFF},                                 // the default: all drives, all files
        {30, 0xFFFFFFFC, 0xFFFFFFFF},   {7, 0xFFFFFFFF, 0xFFFFF7FE},  // program and document files
        {6, 0xFFFFFFFC, 0xFFFFF7FE},    {0, 0xFFFFFFFC, 0xFFFFF3FC},  // set by hand: every bit clear
        {0x10, 0xFFFFFFFC, 0xFFFFF3FD}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        av::DriverOptionBlock b = BuildDriverOptions(c.what);
        EXPECT_EQ(b.words[0], c.word0);
        EXPECT_EQ(b.words[1], c.word1);
        EXPECT_EQ(b.words[2], 0u);
    }
}

TEST(MonitorConfig, ActionsPage) {
    MonitorConfig c;
    for (uint32_t mode : {1u, 2u, 3u, 4u}) {
        c.howToHandle = mode;
        EXPECT_EQ(ActionsPage::FromConfig(c).radio, int(100 + mode));
    }
    c.howToHandle = 9;  // set by hand: no button checked, and Apply keeps it
    ActionsPage page = ActionsPage::FromConfig(c);
    EXPECT_EQ(page.radio, 0);
    EXPECT_TRUE(page.checkFloppy);
    EXPECT_FALSE(page.Update(0, true));  // nothing changed
    page.Apply(c);
    EXPECT_EQ(c.howToHandle, 9u);

    // The first call changes the button, the second only the box, and the third repeats the second
    // and so reports no change.
    EXPECT_TRUE(page.Update(103, true));
    EXPECT_TRUE(page.Update(103, false));
    EXPECT_FALSE(page.Update(103, false));
    page.Apply(c);
    EXPECT_EQ(c.howToHandle, 3u);
    EXPECT_EQ(c.checkFloppy, 0u);
}

TEST(MonitorConfig, DetectionPage) {
    MonitorConfig c;
    c.whatFilesToScan = 0;
    DetectionPage page = DetectionPage::FromConfig(c);
    EXPECT_EQ(page.radio, DetectionPage::kProgramFiles);
    EXPECT_FALSE(page.floppyBoot);
    page.Apply(c);
    EXPECT_EQ(c.whatFilesToScan, 6u);  // bits 1 and 2 are always written

    // The sums are 6 for the bits always written, 1 for the box and 24 for button 101: 101 with
    // the box ticked gives 6 + 1 + 24 = 31.
    struct Case {
        int radio;
        bool box;
        uint32_t what;
    } cases[] = {{101, true, 31}, {101, false, 30}, {102, true, 7}, {102, false, 6}};
    for (const Case& k : cases) {
        DetectionPage p = DetectionPage::FromConfig(MonitorConfig());
        p.Update(k.radio, k.box);
        // out starts at the default of 31, so the rows with 30, 7 and 6 also show that Apply
        // clears bits and does not just add them.
        MonitorConfig out;
        p.Apply(out);
        EXPECT_EQ(out.whatFilesToScan, k.what) << k.radio << " " << k.box;
        EXPECT_EQ(DetectionPage::FromConfig(out).radio, k.radio);
        EXPECT_EQ(DetectionPage::FromConfig(out).floppyBoot, k.box);
    }
    DetectionPage p = DetectionPage::FromConfig(MonitorConfig());
    // The default of 31 already means button 101 and a ticked box, so the same state again is no
    // change.
    EXPECT_FALSE(p.Update(101, true));
    EXPECT_TRUE(p.Update(0, true));  // neither radio reads as checked: program files
    EXPECT_EQ(p.radio, DetectionPage::kProgramFiles);
}

}  // namespace
}  // namespace mon
