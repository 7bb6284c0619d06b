/*
 * Checks the options storage and the scan-job hand-over against in-memory settings files, so no
 * real file is touched. The option tests go from defaults through a byte-exact save and reload to
 * malformed input and the validity rules. The hand-over tests run request strings through
 * FillHandedOverJob and check that a refused one leaves the job as it was.
 */
#include "options.h"

#include <gtest/gtest.h>

#include "profile_text.h"
#include "scan_request.h"

namespace av::sched {
namespace {

constexpr const char* kIni = "C:\\AV\\AV.INI";

TEST(SchedulerOptionsFile, MissingSectionGivesTheDefaults) {
    MemoryProfileFiles profiles;
    SchedulerOptions o = LoadOptions(profiles, kIni);
    EXPECT_EQ(o.dateType, kDayFirst);
    EXPECT_EQ(o.timeType, kTwentyFourHour);
    EXPECT_TRUE(o.askDelete && o.showHints && o.writeLog);
    EXPECT_FALSE(o.disableMessages);
    EXPECT_EQ(o.alarm, 1);
    EXPECT_EQ(o.dataFileName, "AVSCHD.INI");
    EXPECT_EQ(o.logFileName, "AVSCHD.LOG");
}

TEST(SchedulerOptionsFile, WrittenInOrderAndReadBack) {
    MemoryProfileFiles profiles;
    SchedulerOptions o;
    o.dateType = kMonthFirst;
    o.timeType = kTwelveHour;
    o.askDelete = false;
    o.alarm = 1000;
    o.disableMessages = true;
    o.dataFileName = "D:\\JOBS.INI";
    EXPECT_TRUE(SaveOptionsToIni(profiles, kIni, o));
    // The exact bytes pin the key order and the number forms; a reordered save chain fails here
    // even though it would read back the same.
    EXPECT_EQ(profiles.Bytes(kIni),
              "[Options Job Manager]\r\nData file name=D:\\JOBS.INI\r\nLog file name=AVSCHD.LOG\r\n"
              "Date type=1\r\nTime type=0\r\nAlarm=1000\r\nAsk delete=0\r\nShow hints=1\r\n"
              "Disable messages=1\r\nWrite log=1\r\n");
    EXPECT_FALSE(OptionsDiffer(LoadOptions(profiles, kIni), o));
    // Read-only makes the first write fail, so the reload must still find 1000 and not 5.
    profiles.SetReadOnly(kIni, true);
    o.alarm = 5;
    EXPECT_FALSE(SaveOptionsToIni(profiles, kIni, o));
    EXPECT_EQ(LoadOptions(profiles, kIni).alarm, 1000);
}

TEST(SchedulerOptionsFile, CraftedValuesFallBackToSafeOnes) {
    MemoryProfileFiles profiles;
    // The values break their rules in different ways: 7 is no known date type, -3 is negative, the
    // alarm exceeds an int. The 4000-letter name must be cut to 254.
    profiles.SetBytes(kIni,
                      "[Options Job Manager]\nDate type=7\nTime type=-3\nAlarm=99999999999999\nAsk delete=x\n"
                      "Write log=2\nData file name=" +
                          std::string(4000, 'D') + "\n");
    SchedulerOptions o = LoadOptions(profiles, kIni);
    EXPECT_EQ(o.dateType, kDayFirst);
    EXPECT_EQ(o.timeType, kTwentyFourHour);
    EXPECT_EQ(o.alarm, 1);
    EXPECT_FALSE(o.askDelete);  // a value that is not a number reads as 0
    EXPECT_TRUE(o.writeLog);
    EXPECT_EQ(o.dataFileName.size(), kFileNameMax);

    // Both keys exist, so the lookup returns their empty values and not its default; LoadOptions
    // itself has to put the default names in.
    profiles.SetBytes(kIni, "[Options Job Manager]\nData file name=\nLog file name=  \n");
    o = LoadOptions(profiles, kIni);
    EXPECT_EQ(o.dataFileName, "AVSCHD.INI");
    EXPECT_EQ(o.logFileName, "AVSCHD.LOG");
}

TEST(SchedulerOptionsCheck, FirstFailingRule) {
    SchedulerOptions o;
    EXPECT_EQ(OptionsProblem(o), nullptr);
    o.writeLog = false;
    o.logFileName.clear();
    EXPECT_EQ(OptionsProblem(o), nullptr);
    o.writeLog = true;
    EXPECT_STREQ(OptionsProblem(o), "Missing log file");
    // Both names are now empty with the log on, and the data file's rule is tested first.
    o.dataFileName.clear();
    EXPECT_STREQ(OptionsProblem(o), "Missing data file");
    SchedulerOptions alarm;
    for (int value : {0, 1001}) {
        alarm.alarm = value;
        EXPECT_STREQ(OptionsProblem(alarm), "Alarm value must be between 1 and 1000 only");
    }
}

TEST(ScanJobRequest, PiecesBecomeTheHandedOverJob) {
    struct Case {
        const char* value;
        HandOver result;
        const char* program;
        const char* parameters;
    } cases[] = {
        {"C:\\AV\\SCANDESK.EXE*C:\\AV\\SCHEDULE.SCL*C:\\AV\\SCHEDULE.OPT", HandOver::kFilled, "C:\\AV\\SCANDESK.EXE",
         "\"C:\\AV\\SCHEDULE.SCL\" \"-OC:\\AV\\SCHEDULE.OPT\" \"/X\""},
        {"**C:\\S.EXE***L.SCL", HandOver::kFilled, "C:\\S.EXE", "\"L.SCL\" \"/X\""},
        {"C:\\S.EXE", HandOver::kFilled, "C:\\S.EXE", " \"/X\""},
        {"***", HandOver::kNoPiece, "old", "old"},
        {"C:\\S.EXE*L.SCL\" \"/D*O.OPT", HandOver::kBadName, "old", "old"},
        {"C:\\S.EXE*L.SCL\n*O.OPT", HandOver::kBadName, "old", "old"},
        {"", HandOver::kNoPiece, "old", "old"},
    };
    for (const Case& c : cases) {
        // The old texts and the gap of 5 show what was touched: a refusal must leave them all, a
        // fill must replace the texts and keep the gap.
        JobRecord job;
        job.program = "old";
        job.parameters = "old";
        job.gap = 5;
        EXPECT_EQ(FillHandedOverJob(c.value, job), c.result) << c.value;
        EXPECT_EQ(job.program, c.program) << c.value;
        EXPECT_EQ(job.parameters, c.parameters) << c.value;
        EXPECT_EQ(job.gap, 5);
        if (c.result == HandOver::kFilled) {
            EXPECT_EQ(job.description, "Tovo for Windows");
        }
    }
}

TEST(ScanJobRequest, TooLongForAJobIsRefusedNotCut) {
    JobRecord job;
    // The quoted list takes 242 characters, the options argument with its leading space 13 and the
    // closing switch 5: 260 in all, more than kJobTextMax.
    const std::string list(240, 'L');
    EXPECT_EQ(FillHandedOverJob("C:\\S.EXE*" + list + "*C:\\O.OPT", job), HandOver::kTooLong);
    EXPECT_TRUE(job.program.empty());
}

TEST(ScanJobRequest, ReadAtMost999CharactersAndDeleted) {
    MemoryProfileFiles profiles;
    profiles.WriteString(kIni, kScanJobSection, kScanJobKey, std::string(3000, 'x').c_str());
    EXPECT_EQ(ReadScanJobRequest(profiles, kIni).size(), 999u);
    DeleteScanJobRequest(profiles, kIni);
    EXPECT_EQ(ReadScanJobRequest(profiles, kIni), "");
}

}  // namespace
}  // namespace av::sched
