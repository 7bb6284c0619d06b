// The report file and the results window's texts. The golden reports in
// testdata/ are byte for byte what the report must hold (CR LF line ends,
// CR CR LF on the result lines taken from the list file). Regenerate them,
// after checking a change by eye, with:
//   DESK_REGENERATE=1 build/native/bin/desktop_scan_core_test --gtest_filter='Report*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desk_fakes.h"
#include "report_file.h"

namespace av::desk {
namespace {

using test::FakeScanEngine;
using test::MemoryFiles;

// Gives the bytes a report is compared with. When DESK_REGENERATE is set it writes `made` to the
// golden file and hands `made` straight back, so the caller's comparison passes whatever the
// report holds. Both directions use binary mode, because a text-mode stream could change the CR LF
// and CR CR LF line ends under test.
std::string Golden(const char* name, const std::string& made) {
    std::string path = std::string(DESK_TESTDATA) + "/" + name;
    if (std::getenv("DESK_REGENERATE")) {
        std::ofstream(path, std::ios::binary) << made;
        return made;
    }
    std::ifstream in(path, std::ios::binary);
    // A golden file that cannot be opened does not stop the test: the read then gives an empty
    // string, so the caller's comparison fails as well.
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.reportTo = kReportToFile;
        settings.reportDirectory = "C:\\ZORV\\";
        settings.reportFileName = "REP";
        inputs.productTitle = "Zorv AntiVirus for Windows 95/98";
        inputs.engineVersion = "3.02";
        inputs.engineDate = "15/03/1999";
        inputs.dataVersion = "3.17";
        inputs.dataDate = "01/02/1999";
        inputs.now = {1999, 2, 1, 12, 5, 0};
        engine.totals = {{17, 2}, {33, 1}, {32, 3}, {240, 5}, {16, 40}, {262, 1}, {518, 0},
                         {64, 1}, {80, 1}};
    }
    // A scan's list file: a virus in two files of one directory and one in
    // the root.
    void ScanWithListFile() {
        // Close comes before Snapshot, and neither deletes the list file, so it is still in
        // `files` when BuildReport looks it up by the name in the snapshot. FORMAT.COM repeats the
        // directory of EDIT.COM and gets no directory line of its own; AUTOEXEC.BAT starts a new
        // one.
        ScanResults results;
        results.Open(files);
        results.Add(files, "C:\\DOS\\", "EDIT.COM", "Cascade", "Cleaned");
        results.Add(files, "C:\\DOS\\", "FORMAT.COM", "Cascade", "Cannot remove the virus");
        results.Add(files, "C:\\", "AUTOEXEC.BAT", "", "Cannot scan");
        results.Close(files);
        inputs.results = results.Snapshot();
    }

    ReportSettings settings;
    ReportInputs inputs;
    MemoryFiles files;
    FakeScanEngine engine;
    EnglishDeskStrings strings;
    AvBuffer* handle = FakeScanEngine::Handle(3);
};

TEST_F(ReportTest, SummaryReportPastMidnightMatchesGolden) {
    ScanWithListFile();
    settings.whatToReport = kReportSummary;
    settings.dateOrder = 2;
    settings.timeFormat = kTime12Hour;
    // The end is earlier on the clock than the start, so the scan ran past midnight: 30 seconds
    // before it and 10 after give the 00:00:40 checked below.
    inputs.scanStart = {23, 59, 30, 0};
    inputs.scanEnd = {0, 0, 10, 0};
    std::string report = BuildReport(settings, inputs, strings, files, engine, handle);
    EXPECT_EQ(report, Golden("summary_midnight.rep", report));
    // The pieces a reader checks first.
    EXPECT_NE(report.find("Scanning date: 01/02/1999\tScanning time: 12:05:00 PM\r\n"),
              std::string::npos);
    // Each column is padded on its own, with the blanks around the entry's tabs kept: "EDIT.COM "
    // and " Cascade " both count their blanks in the 25 characters.
    EXPECT_NE(report.find("  EDIT.COM                  Cascade                  Cleaned                 \r\r\n"),
              std::string::npos);
    // The directory has 7 characters, so 70 blanks fill the 77 of the directory column.
    EXPECT_NE(report.find("C:\\DOS\\" + std::string(70, ' ') + "\r\r\n"), std::string::npos);
    EXPECT_NE(report.find("Total viruses found:\t\t3\r\n"), std::string::npos);
    EXPECT_NE(report.find("Total time of scanning:\t\t00:00:40\r\n"), std::string::npos);
}

TEST_F(ReportTest, ReportFromMemoryMatchesGolden) {
    // No list file: the lines kept in memory, without the summary.
    inputs.results.lines = {"C:\\DOS\\EDIT.COM \t Cascade \t Cleaned", "FORMAT.COM \t   \t Cannot scan"};
    // Without the summary choice the report ends without its totals, which the last check confirms
    // by the missing heading.
    settings.whatToReport = 0;
    settings.dateOrder = 1;
    settings.timeFormat = 1;
    inputs.now = {1999, 2, 1, 0, 5, 0};
    std::string report = BuildReport(settings, inputs, strings, files, engine, handle);
    EXPECT_EQ(report, Golden("memory.rep", report));
    EXPECT_NE(report.find("Scanning date: 1999/02/01\tScanning time: 00:05:00\r\n"),
              std::string::npos);
    // Lines from memory are laid out differently from list file lines: the directory loses its
    // last backslash, is not padded and ends in a plain CR LF.
    EXPECT_NE(report.find("C:\\DOS\r\n  EDIT.COM "), std::string::npos);
    EXPECT_EQ(report.find("Scan summary"), std::string::npos);
}

TEST_F(ReportTest, LongListLinesAreReadInPiecesOf511) {
    // The line has 603 characters before its line end: 3 for the root and 600 letters. The first
    // piece takes 511 of them, which leaves 92 letters and the CR CR LF for the second.
    files.files["C:\\VIRLST07.TXT"] = "C:\\" + std::string(600, 'D') + "\r\r\n";
    inputs.results.listFileName = "C:\\VIRLST07.TXT";
    std::string report = BuildReport(settings, inputs, strings, files, engine, handle);
    // 511 characters with the backslash as they are, then the rest (no
    // backslash) with two blanks in front.
    std::string first = "C:\\" + std::string(508, 'D');
    // No line end stands between the two pieces, because the report adds none of its own here; the
    // only one is the list file's, at the end of the second piece.
    EXPECT_NE(report.find("\r\n\r\n" + first + "  " + std::string(92, 'D') + "\r\r\n"),
              std::string::npos);
}

TEST_F(ReportTest, WritingOverwritesOrAppends) {
    settings.reportFileName = "SCAN.LOG";
    EXPECT_EQ(WriteReportFile(settings, inputs, strings, files, engine, handle), 0);
    std::string one = files.files["C:\\ZORV\\SCAN.LOG"];
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(WriteReportFile(settings, inputs, strings, files, engine, handle), 0);
    // existingReport has not been set yet, so this also checks that appending is the default of
    // ReportSettings.
    EXPECT_EQ(files.files["C:\\ZORV\\SCAN.LOG"], one + one);  // mode 2: appended
    settings.existingReport = kReportOverwrite;
    EXPECT_EQ(WriteReportFile(settings, inputs, strings, files, engine, handle), 0);
    EXPECT_EQ(files.files["C:\\ZORV\\SCAN.LOG"], one);
    // Not asked for: nothing written.
    settings.reportTo = 0x01;
    settings.reportFileName = "OTHER";
    EXPECT_EQ(WriteReportFile(settings, inputs, strings, files, engine, handle), 0);
    EXPECT_FALSE(files.Exists("C:\\ZORV\\OTHER"));
    // A file that cannot be opened, or cannot be written in full.
    settings.reportTo = kReportToFile;
    files.refuseCreate.insert("C:\\ZORV\\OTHER");
    // The same refused file gives a different code in each mode: 12077 when overwriting and 12076
    // when appending.
    EXPECT_EQ(WriteReportFile(settings, inputs, strings, files, engine, handle), 12077);
    settings.existingReport = 2;
    EXPECT_EQ(WriteReportFile(settings, inputs, strings, files, engine, handle), 12076);
    files.refuseCreate.clear();
    // The file can now be created, but the budget runs out before the whole report is written. A
    // short write must be reported too.
    files.writeBudget = 10;
    EXPECT_EQ(WriteReportFile(settings, inputs, strings, files, engine, handle), 12076);
    // The failed calls above must have closed their handles as well as the successful ones.
    EXPECT_EQ(files.OpenCount(), 0u);
}

TEST(Report, FileNames) {
    // Mode 2 makes the name from the date and mode 1 takes reportFileName. The directory may end
    // in a backslash or not. An unknown order such as 9 puts the day first here, while
    // FormatScanDate puts the month first for unknown orders. Names that could lead out of the
    // directory, and an empty name or directory, are refused.
    struct Row {
        uint8_t mode, order;
        const char* dir;
        const char* name;
        const char* path;  // null: refused
    } rows[] = {
        {2, 1, "C:\\ZORV", "", "C:\\ZORV\\19990201.REP"},
        {2, 4, "C:\\ZORV", "", "C:\\ZORV\\02011999.REP"},
        {2, 2, "C:\\ZORV\\", "", "C:\\ZORV\\01021999.REP"},
        {2, 9, "C:\\ZORV", "", "C:\\ZORV\\01021999.REP"},
        {1, 1, "C:\\ZORV\\", "REP", "C:\\ZORV\\REP"},
        {1, 1, "C:\\ZORV", "..\\..\\AUTOEXEC.BAT", nullptr},
        {1, 1, "C:\\ZORV", "C:\\AUTOEXEC.BAT", nullptr},
        {1, 1, "C:\\ZORV", "D:X", nullptr},
        {1, 1, "C:\\ZORV", "..", nullptr},
        {1, 1, "C:\\ZORV", "a/b", nullptr},
        {1, 1, "C:\\ZORV", "", nullptr},
        {1, 1, "", "REP", nullptr},
    };
    // Day and month differ, so a swapped order shows in the name.
    CalendarTime day{1999, 2, 1, 10, 0, 0};
    for (const Row& r : rows) {
        ReportSettings s;
        s.reportNameMode = r.mode;
        s.dateOrder = r.order;
        s.reportDirectory = r.dir;
        s.reportFileName = r.name;
        std::string path;
        // The path is compared only for accepted rows; for a refused one only the false result
        // counts.
        EXPECT_EQ(ReportFilePath(s, day, path), r.path != nullptr) << r.name;
        if (r.path) {
            EXPECT_EQ(path, r.path);
        }
    }
}

TEST(Report, VersionTextsInTheOptionsDateOrder) {
    // The engine's and the data's dates follow the options' date order as
    // the scanning date does, whatever the system's date order is.
    FakeScanEngine engine;
    // A packed DOS date: years since 1980 from bit 9 up, the month from bit 5 and the day in the
    // low five bits. 1999 is therefore stored as 19.
    const AvU16 march15of1999 = (19 << 9) | (3 << 5) | 15;
    const AvU16 december1of1998 = (18 << 9) | (12 << 5) | 1;
    // Slots 0 and 1 hold the engine's and the data's version as hundredths, slots 2 and 3 their
    // dates.
    engine.versions[0] = 1234;
    engine.versions[1] = 705;
    engine.versions[2] = march15of1999;
    engine.versions[3] = december1of1998;
    struct Row {
        uint8_t order;
        const char* engineDate;
        const char* dataDate;
    };
    const Row rows[] = {
        {1, "1999/03/15", "1998/12/01"},
        {2, "15/03/1999", "01/12/1998"},
        {4, "03/15/1999", "12/01/1998"},
        {0, "03/15/1999", "12/01/1998"},  // any other order: as the scanning date
        {7, "03/15/1999", "12/01/1998"},
    };
    for (const Row& r : rows) {
        ReportInputs in;
        // The 2 is taken off the major number: 1234 reads as 12.34 and becomes 10.34, and 705
        // becomes 5.05. The minor part keeps two digits.
        FillVersionTexts(engine, FakeScanEngine::Handle(1), 2, r.order, in);
        EXPECT_EQ(in.engineVersion, "10.34");
        EXPECT_EQ(in.dataVersion, "5.05");
        EXPECT_EQ(in.engineDate, r.engineDate) << int(r.order);
        EXPECT_EQ(in.dataDate, r.dataDate) << int(r.order);
        // Ties both texts to one formatter, so a change to only one of them fails here.
        EXPECT_EQ(in.engineDate, FormatScanDate(r.order, 1999, 3, 15));
    }
    EXPECT_EQ(FormatVersionWord(705, 0), "7.05");
}

TEST(Report, DatesTimesAndElapsed) {
    EXPECT_EQ(FormatScanDate(1, 1999, 3, 15), "1999/03/15");
    EXPECT_EQ(FormatScanDate(2, 1999, 3, 15), "15/03/1999");
    EXPECT_EQ(FormatScanDate(4, 1999, 3, 15), "03/15/1999");
    EXPECT_EQ(FormatScanDate(0, 1999, 3, 15), "03/15/1999");
    // In format 2 only hours above 12 are reduced, so 13 becomes 01, while midnight stays 00 with
    // AM and noon 12 with PM. The other formats tried, 1 and 7, use the 24-hour clock without a
    // suffix.
    struct TimeRow {
        uint8_t format;
        int hour;
        const char* text;
    } times[] = {
        {2, 0, "00:05:09 AM"},  {2, 11, "11:05:09 AM"}, {2, 12, "12:05:09 PM"},
        {2, 13, "01:05:09 PM"}, {2, 23, "11:05:09 PM"}, {1, 0, "00:05:09"},
        {1, 23, "23:05:09"},    {7, 15, "15:05:09"},
    };
    for (const TimeRow& t : times) EXPECT_EQ(FormatScanTime(t.format, t.hour, 5, 9), t.text);
    // The third row borrows twice: from 10:30:50 to 12:10:05, the seconds give 15, the minutes 39
    // and the hours 1. The first and last rows cross midnight.
    struct ElapsedRow {
        ClockTime start, end;
        const char* text;
    } elapsed[] = {
        {{23, 59, 30, 0}, {0, 0, 10, 0}, "00:00:40"},
        {{10, 0, 0, 0}, {11, 30, 15, 0}, "01:30:15"},
        {{10, 30, 50, 0}, {12, 10, 5, 0}, "01:39:15"},
        {{22, 0, 0, 0}, {1, 15, 0, 0}, "03:15:00"},
    };
    for (const ElapsedRow& e : elapsed) {
        EXPECT_EQ(ElapsedReportText(e.start, e.end), e.text);
        EXPECT_EQ(ElapsedWindowText(e.start, e.end), e.text);
    }
}

TEST(Report, ResultsWindowTexts) {
    std::vector<std::string> lines = {"C:\\DOS\\EDIT.COM \t Cascade \t Cleaned",
                                      "FORMAT.COM \t Cascade \t Cleaned", "A.COM \t V \t Moved"};
    EXPECT_EQ(ResultsListItems(lines),
              (std::vector<std::string>{"EDIT.COM \t Cascade \t Cleaned",
                                        "FORMAT.COM \t Cascade \t Cleaned", "A.COM \t V \t Moved"}));
    // A.COM names no directory, so it is taken from the nearest earlier line that does, here the
    // first.
    EXPECT_EQ(DetailsText(lines, 2), "C:\\DOS\\A.COM \t V \t Moved");
    EXPECT_EQ(DetailsText(lines, 0), lines[0]);
    // An index past the last line gives an empty text.
    EXPECT_EQ(DetailsText(lines, 3), "");
    // Fifty lines is the most a scan keeps in memory, so at that count the window gets one extra
    // item at the end.
    std::vector<std::string> fifty(50, "X.COM \t V \t Cleaned");
    std::vector<std::string> items = ResultsListItems(fifty);
    ASSERT_EQ(items.size(), 51u);
    EXPECT_EQ(items.back(), kFullListItem);

    PrintColumns entry = SplitPrintLine(
        "  EDIT.COM                  Cascade                  Cleaned                 \r\n");
    EXPECT_FALSE(entry.directory);
    EXPECT_EQ(entry.first, "  EDIT.COM                 ");
    EXPECT_EQ(entry.second, " Cascade                ");
    EXPECT_EQ(entry.third, " Cleaned                 ");
    EXPECT_TRUE(SplitPrintLine("C:\\DOS\\   \r\r\n").directory);

    FakeScanEngine engine;
    // The counts differ, so the joined digits show which code feeds which figure. The drives are
    // the sum of codes 64, 80 and 96: 1 + 2 + 4 = 7.
    engine.totals = {{33, 1}, {17, 2}, {240, 3}, {16, 4}, {262, 5}, {518, 6}, {64, 1}, {80, 2}, {96, 4}};
    ResultsFigures f = GetResultsFigures(engine, FakeScanEngine::Handle(1), {23, 0, 0, 0}, {1, 2, 3, 0});
    EXPECT_EQ(f.bootFound + f.filesFound + f.directories + f.files + f.filesCleaned + f.bootCleaned,
              "123456");
    EXPECT_EQ(f.drives, "7");
    EXPECT_EQ(f.elapsed, "02:02:03");
}

}  // namespace
}  // namespace av::desk
