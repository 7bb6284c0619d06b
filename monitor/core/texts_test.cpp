// The monitor's texts: message templates, the product name, title and tip,
// the About box's versions and dates, the customer-help text, the status
// lines; and the downloads put in place at start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "about_text.h"
#include "detection_handler.h"
#include "file_system_host.h"
#include "testdata/accepting_checker.h"
#include "product_name.h"
#include "status_lines.h"
#include "text_format.h"

namespace mon {
namespace {

// Checks that arguments are used up from left to right and that literal text, line breaks and "%%"
// pass through around them.
TEST(TextFormat, DirectivesTakeTheirArgumentsInOrder) {
    EXPECT_EQ(FormatText("The file %s\nwith %s virus", {"C:\\A.COM", "V"}), "The file C:\\A.COM\nwith V virus");
    EXPECT_EQ(FormatText("Drive %c: of %s", {'A', "V"}), "Drive A: of V");
    EXPECT_EQ(FormatText("%i found, 100%%", {7}), "7 found, 100%");
    // Templates that do not fit their call never read past the arguments.
    EXPECT_EQ(FormatText("%s %s %s", {"one"}), "one  ");
    EXPECT_EQ(FormatText("%c", {"Drive"}), "D");
    // Unknown directives come out unchanged, and so does a lone percent sign at the very end,
    // where no letter follows.
    EXPECT_EQ(FormatText("%n%x%", {}), "%n%x%");
    EXPECT_EQ(FormatText(nullptr, {"x"}), "");
    // TextArg stores "" for a null text, so FormatText has no null pointer to follow.
    EXPECT_EQ(FormatText("%s", {static_cast<const char*>(nullptr)}), "");
}

TEST(TextFormat, CopyAndCompare) {
    char small[4];
    // Four bytes hold three characters and the terminator.
    CopyText(small, sizeof small, "abcdef");
    EXPECT_STREQ(small, "abc");
    CopyText(small, sizeof small, nullptr);
    // A null text still writes the terminator, so nothing of the earlier "abc" remains.
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(EqualNoCase("C:\\Dir\\A.com", "c:\\DIR\\a.COM"));
    // The end of the shorter text is compared with "B" and differs, so a prefix is not equal.
    EXPECT_FALSE(EqualNoCase("A", "AB"));
    EXPECT_FALSE(EqualNoCase("A", nullptr));
}

// Long paths give way in their middle: the drive or share and the file
// name stay as long as they can.
TEST(TextFormat, PathsShortenInTheMiddle) {
    // This path has 41 characters and five folders between the drive and the name.
    const std::string deep = "C:\\PROGRAMS\\ONE\\TWO\\THREE\\FOUR\\VICTIM.COM";
    // room is the longest text that the fits function accepts. With 38, dropping one folder still
    // gives 41 characters, and dropping two gives 37, the first that fits. With 15, "C:\...\"
    // takes 7 and leaves 8 for the name, hence "VI...COM". With 2, not even the three dots fit.
    struct Case {
        std::string path;
        size_t room;
        const char* shown;
    } cases[] = {
        {deep, 200, "C:\\PROGRAMS\\ONE\\TWO\\THREE\\FOUR\\VICTIM.COM"},
        {deep, 38, "C:\\PROGRAMS\\...\\THREE\\FOUR\\VICTIM.COM"},
        {deep, 31, "C:\\PROGRAMS\\...\\FOUR\\VICTIM.COM"},
        {deep, 30, "C:\\...\\FOUR\\VICTIM.COM"},
        {deep, 20, "C:\\...\\VICTIM.COM"},
        {deep, 15, "C:\\...\\VI...COM"},
        {deep, 5, "C...M"},
        {deep, 2, ""},
        {"\\\\SERVER\\SHARE\\A\\B\\C\\FILE.EXE", 27, "\\\\SERVER\\SHARE\\...\\FILE.EXE"},
        {std::string(300, 'x') + ".COM", 12, "xxxx...x.COM"},
    };
    for (const Case& c : cases) {
        const std::string shown = ShortenPathMiddle(c.path, [&](const std::string& t) { return t.size() <= c.room; });
        EXPECT_EQ(shown, c.shown) << c.path << " in " << c.room;
    }
}

TEST(ProductName, HebrewNamesAreConvertedAndReversed) {
    char plain[] = "zOrV AntiVirus";
    ConvertProductName(plain);
    EXPECT_STREQ(plain, "zOrV AntiVirus");
    // DOS 862 alef, bet, blank, "AV": converted to Windows-1255 and reversed.
    char hebrew[] = "\x80\x81 AV";
    ConvertProductName(hebrew);
    // The whole buffer is turned round, so the Latin letters at its end come first and read "VA".
    EXPECT_STREQ(hebrew, "VA \xE1\xE0");
    char empty[] = "";
    // An empty name and a null pointer both have to return at once; the test passes if neither
    // call crashes.
    ConvertProductName(empty);
    ConvertProductName(nullptr);
}

TEST(ProductName, TitleAndTip) {
    EXPECT_EQ(BuildWindowTitle("zOrV AntiVirus", " - Watchkeep"), "zOrV AntiVirus - Watchkeep");
    // The name alone fills kTitleMax, so nothing of the suffix is left.
    EXPECT_EQ(BuildWindowTitle(std::string(79, 'n').c_str(), " - Watchkeep"), std::string(79, 'n'));
    EXPECT_EQ(BuildWindowTitle("P", nullptr), "P");

    EXPECT_EQ(BuildTrayTip("Title", ":Enabled"), "Title:Enabled");
    // A title of 60 characters: its first 54, then the status (62 in all,
    // what the tip field holds beside its terminator).
    const std::string title60(60, 't');
    const std::string tip = BuildTrayTip(title60, ":Enabled");
    EXPECT_EQ(tip, std::string(54, 't') + ":Enabled");
    EXPECT_EQ(BuildTrayTip(title60, ":Disabled"), std::string(53, 't') + ":Disabled");
    // The status is cut to 62 bytes itself, which leaves no room for the title's "t".
    EXPECT_EQ(BuildTrayTip("t", std::string(70, 's').c_str()), std::string(62, 's'));

    EXPECT_TRUE(PlatformHasTray(5));
    EXPECT_TRUE(PlatformHasTray(4));
    EXPECT_TRUE(PlatformHasTray(2));
    // Codes other than 2, 4 and 5 have no notification area.
    EXPECT_FALSE(PlatformHasTray(3));
    EXPECT_FALSE(PlatformHasTray(0));
}

TEST(AboutText, VersionsAndDates) {
    EXPECT_EQ(FormatMonitorVersion(350, 2), "1.50");
    // The zero in "7.05" shows that the part after the point keeps two digits.
    EXPECT_EQ(FormatMonitorVersion(705, 0), "7.05");
    EXPECT_EQ(ProgramVersionText(2), "20.16");
    EXPECT_EQ(ProgramVersionText(0), "22.16");
    // 15 March 1999: year 19, month 3, day 15.
    EXPECT_EQ(FormatDosDateDmy(uint16_t((19 << 9) | (3 << 5) | 15)), "15/03/1999");
    EXPECT_EQ(FormatDayMonthYear(1, 12, 1998), "01/12/1998");

    // iDate follows the Windows locale setting: 0 puts the month first, 1 the day and 2 the year.
    // The input is always day first, so 1 leaves it as it is. A two-digit year is moved too, but a
    // one-digit day, an empty text or letters in place of digits come back unchanged.
    struct Case {
        int iDate;
        const char* in;
        const char* out;
    } cases[] = {
        {0, "01/12/1998", "12/01/1998"},
        {2, "01/12/1998", "1998/12/01"},
        {1, "01/12/1998", "01/12/1998"},
        {kDefaultIDate, "01/12/1998", "01/12/1998"},
        {2, "01/12/98", "98/12/01"},
        {0, "1/12/1998", "1/12/1998"},
        {0, "", ""},
        {2, "aa/bb/cccc", "aa/bb/cccc"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToLocalDateOrder(c.in, c.iDate), c.out) << c.iDate << " " << c.in;

    EXPECT_FALSE(ShowsSecondAboutText("XYZ"));
    EXPECT_TRUE(ShowsSecondAboutText("xyz"));
    EXPECT_TRUE(ShowsSecondAboutText(""));
}

TEST(AboutText, CustomerHelpLines) {
    // Each line ends in "\r\r\n" afterwards, whether it ended in "\r\n", in "\n" or in nothing
    // before.
    EXPECT_EQ(CustomerHelpText("one\r\ntwo\nthree"), "one\r\r\ntwo\r\r\nthree\r\r\n");
    EXPECT_EQ(CustomerHelpText("a\n\nb\n"), "a\r\r\n\r\r\nb\r\r\n");
    // The length of 5 puts the zero byte inside the string; the text stops there, and the line
    // before it still gets its ending.
    EXPECT_EQ(CustomerHelpText(std::string("ab\0cd", 5)), "ab\r\r\n");
    EXPECT_EQ(CustomerHelpText(""), "");
    // A line longer than 254 characters ends the text.
    EXPECT_EQ(CustomerHelpText(std::string(254, 'x') + "\nnext"), std::string(254, 'x') + "\r\r\nnext\r\r\n");
    // With 255 characters, the long line itself and everything after it are dropped, while the
    // lines before it stay.
    EXPECT_EQ(CustomerHelpText("first\n" + std::string(255, 'x') + "\nlast"), "first\r\r\n");
}

// A detection host whose strings come from a map that the test fills; its other methods do nothing
// or return a fixed answer, so the handler can run without windows, sound or driver.
class NoTextsHost : public DetectionHost {
public:
    std::map<int, const char*> texts;
    const char* Text(int id) override {
        auto it = texts.find(id);
        // Null for an unknown id is what TextSource promises for a missing string.
        return it == texts.end() ? nullptr : it->second;
    }
    void SoundAlarm(int, const char*, const char*) override {}
    int AskUser(const DetectionRecord&) override { return kAnswerIgnore; }
    void ShowTooMany() override {}
    uintptr_t FocusOwner() override { return 0; }
    void RestoreFocus(uintptr_t) override {}
    void SetPreCure(uint16_t) override {}
    void PauseDriver() override {}
    void ResumeDriver() override {}
    bool ClearReadOnly(const char*) override { return false; }
    void RestoreReadOnly(const char*) override {}
    uint16_t ScanFile(const char*) override { return 0; }
    uint16_t ScanBoot(char) override { return 0; }
    void ShowResult(const std::string&) override {}
    void ShowUnscannable(const char*) override {}
    void StatusChanged() override {}
};

TEST(StatusLines, BeforeAndAfterEvents) {
    NoTextsHost host;
    host.texts = {{106, "Number of viruses found: "},
                  {107, "Last virus found: %s"},
                  {108, "On file: %s"},
                  {109, "Type of last virus found: %s"},
                  {216, "On Hard Drive: %c:"}};
    DetectionHandler h(host);
    // No event has been handled yet, so the count is left out and the third line uses the file
    // template with an empty object.
    StatusLines s = FormatStatusLines(host, h);
    EXPECT_EQ(s.line[0], "Number of viruses found: ");
    EXPECT_EQ(s.line[1], "Last virus found: ");
    EXPECT_EQ(s.line[2], "On file: ");
    EXPECT_EQ(s.line[3], "Type of last virus found: ");

    DetectionRecord file;
    CopyText(file.name, sizeof file.name, "V");
    CopyText(file.object, sizeof file.object, "C:\\A.COM");
    file.kind = kKindFile;
    h.Handle(file, kModeIgnore);
    s = FormatStatusLines(host, h);
    EXPECT_EQ(s.line[0], "Number of viruses found: 1");
    EXPECT_EQ(s.line[1], "Last virus found: V");
    EXPECT_EQ(s.line[2], "On file: C:\\A.COM");
    EXPECT_EQ(s.line[3], "Type of last virus found: File");

    DetectionRecord boot;
    CopyText(boot.name, sizeof boot.name, "B");
    // After a boot event FormatStatusLines uses just the first character of the object, so a drive
    // letter is enough.
    boot.object[0] = 'A';
    boot.kind = kKindBoot;
    h.Handle(boot, kModeIgnore);
    s = FormatStatusLines(host, h);
    EXPECT_EQ(s.line[0], "Number of viruses found: 2");
    EXPECT_EQ(s.line[2], "On Hard Drive: A:");
    EXPECT_EQ(s.line[3], "Type of last virus found: Boot");

    host.texts.clear();  // missing strings: empty lines, no crash
    // The handler still knows its two events, but without string 106 not even the count is
    // printed.
    s = FormatStatusLines(host, h);
    for (const std::string& line : s.line) EXPECT_EQ(line, "");
}

// Gives the answer set in accept for whatever path it is asked about, so a test chooses between an
// accepted and a refused library without real files to check.
class Verifier : public av::ProgramVerifier {
public:
    bool accept = true;
    bool Verify(const char*) const override { return accept; }
};

int InstallMonitorDownloads(av::FileSystem& fs, const av::ProgramVerifier& verifier, const char* directory) {
    return av::InstallAccepting(fs, verifier, directory, av::DownloadSet::kMonitor);
}

// Gives each test a new temporary directory and maps it as drive C, so that "C:\\" in a call and
// the plain names in Put and Get mean the same place.
class MonitorDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be a writable array, because mkdtemp replaces the six X characters with the name
        // it made.
        char templ[] = "/tmp/mondl.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        fs_.SetDrive('C', dir_);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    void Put(const char* name, const char* text) { std::ofstream(dir_ + "/" + name) << text; }
    std::string Get(const char* name) {
        std::ifstream in(dir_ + "/" + name);
        // The marker tells a missing file from an empty one.
        if (!in) return "<none>";
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string dir_;
    av::HostFileSystem fs_;
};

TEST_F(MonitorDownloads, CheckedLibraryAndDataArePutInPlace) {
    Put("SCANENG._DW", "new engine");
    Put("SCANENG.DLL", "old engine");
    Put("VIRSIG._DW", "new data");
    Verifier ok;
    EXPECT_EQ(InstallMonitorDownloads(fs_, ok, "C:\\"), 2);
    EXPECT_EQ(Get("SCANENG.DLL"), "new engine");
    EXPECT_EQ(Get("VIRSIG.DAT"), "new data");  // no installed data before: the move alone
    EXPECT_EQ(Get("SCANENG._DW"), "<none>");
    EXPECT_EQ(Get("VIRSIG._DW"), "<none>");
    // The first call moved both downloads away, so the second finds nothing to install.
    EXPECT_EQ(InstallMonitorDownloads(fs_, ok, "C:\\"), 0);  // nothing left: nothing changes
}

TEST_F(MonitorDownloads, RefusedLibraryIsDeletedAndBusyTargetsStay) {
    Put("SCANENG._DW", "forged engine");
    Put("SCANENG.DLL", "old engine");
    Put("VIRSIG._DW", "new data");
    Put("VIRSIG.DAT", "old data");
    // Makes the replacement of the installed data fail as it would for a file in use.
    fs_.busyTargets.push_back("C:\\VIRSIG.DAT");
    Verifier refuse;
    refuse.accept = false;
    // Neither file counts: the library is refused and the data cannot be replaced. The two
    // downloads end differently, though, since the refused one is deleted and the blocked one is
    // kept.
    EXPECT_EQ(InstallMonitorDownloads(fs_, refuse, "C:\\"), 0);
    EXPECT_EQ(Get("SCANENG._DW"), "<none>");
    EXPECT_EQ(Get("SCANENG.DLL"), "old engine");
    EXPECT_EQ(Get("VIRSIG._DW"), "new data");  // waits for the next start
    EXPECT_EQ(Get("VIRSIG.DAT"), "old data");
}

}  // namespace
}  // namespace mon
