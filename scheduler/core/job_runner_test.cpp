/*
 * Checks how jobs are run and what the log then holds, using fakes that record beeps, message
 * boxes, started programs and file contents. A test sets up a Runner's fakes and options, runs a
 * job through RunJob and looks at what was recorded. Tests that need a clean start make a new
 * Runner, while those about a growing log keep using the same one, so the order of their runs
 * matters.
 */
#include "job_runner.h"

#include <gtest/gtest.h>

#include "job_log.h"
#include "test_fakes.h"

namespace av::sched {
namespace {

using test::At;

// The start time and the description "D" come back in the summary lines that the log tests expect,
// so changing them here breaks those texts. The default job is audible, which is why one expected
// summary ends in "(Audible)".
JobRecord ProgramJob(const char* program, const char* parameters) {
    JobRecord job = MakeDefaultJob(At(1998, 12, 15, 14, 5));
    job.program = program;
    job.parameters = parameters;
    job.description = "D";
    return job;
}

// RunJob gets the fakes by reference, so a test can change them before a run and read them
// afterwards. Run passes no due time; the test of late runs calls RunJob directly.
struct Runner {
    test::RecordingActions actions;
    test::MemoryTextFiles files;
    test::FakeClock clock;
    SchedulerOptions options;

    RunResult Run(const JobRecord& job) { return RunJob(job, options, actions, files, clock); }
};

TEST(JobRunner, AlarmBeepsOneLessThanTheOption) {
    // The first row is the lower edge, where an audible job with alarm 1 stays silent. The last
    // shows that the alarm count has no effect on a job that is not audible.
    struct Case {
        int alarm;
        bool audible;
        int beeps;
    } cases[] = {{1, true, 0}, {3, true, 2}, {10, true, 9}, {10, false, 0}};
    for (const Case& c : cases) {
        // A new Runner for each row, or the beeps of earlier rows would be counted too.
        Runner r;
        r.options.alarm = c.alarm;
        JobRecord job = ProgramJob("C:\\A.EXE", "");
        job.audible = c.audible;
        r.Run(job);
        EXPECT_EQ(r.actions.beeps, c.beeps) << c.alarm;
    }
}

TEST(JobRunner, ProgramPathIsQuotedAsOneArgumentWithoutAShell) {
    // Rows without parameters still expect the blank after the closing quote. The row with "&" and
    // "*" expects them unchanged, as no shell reads the line. Run mode 7 must fall back to show
    // command 1.
    struct Case {
        const char* program;
        const char* parameters;
        int runMode;
        const char* commandLine;
        int show;
    } cases[] = {
        {"C:\\Program Files\\AV\\SCANDESK.EXE", "\"a.scl\" \"/X\"", kRunNormal,
         "\"C:\\Program Files\\AV\\SCANDESK.EXE\" \"a.scl\" \"/X\"", 1},
        {"C:\\A.EXE", "", kRunMinimized, "\"C:\\A.EXE\" ", 2},
        {"C:\\A.EXE", "x & del *", kRunMaximized, "\"C:\\A.EXE\" x & del *", 3},
        {"A", "", kRunHidden, "\"A\" ", 0},
        {"A", "", 7, "\"A\" ", 1},
    };
    for (const Case& c : cases) {
        Runner r;
        JobRecord job = ProgramJob(c.program, c.parameters);
        job.runMode = c.runMode;
        EXPECT_TRUE(r.Run(job).succeeded);
        // Stops the test here when nothing was started, since the next lines read element 0.
        ASSERT_EQ(r.actions.started.size(), 1u);
        EXPECT_EQ(r.actions.started[0].first, c.commandLine);
        EXPECT_EQ(r.actions.started[0].second, c.show);
    }
}

TEST(JobRunner, AProgramTextThatCannotBeQuotedIsNotStarted) {
    // One text for each reason to refuse: a double quote, which would end the quoted path early, a
    // control character, and an empty text.
    const char* programs[] = {"C:\\A.EXE\" \"C:\\EVIL.EXE", "C:\\A\nB.EXE", ""};
    for (const char* program : programs) {
        Runner r;
        RunResult result = r.Run(ProgramJob(program, ""));
        EXPECT_FALSE(result.succeeded);
        // The fake would have recorded a start, so an empty list shows that the refusal came
        // before StartProgram.
        EXPECT_TRUE(r.actions.started.empty());
    }
}

TEST(JobRunner, FailureIsShownUnlessMessagesAreDisabledAndLogged) {
    Runner r;
    // The path itself can be quoted, so the failure comes from the start and not from
    // BuildCommandLine.
    r.actions.startResult = false;
    r.clock.now = At(1999, 1, 2, 3, 4, 5);
    RunResult result = r.Run(ProgramJob("C:\\TOOLS\\CLEAN.EXE", ""));
    EXPECT_EQ(result.failure, "CLEAN.EXE failed. (File missing or not enought memory)");
    ASSERT_EQ(r.actions.messages.size(), 1u);
    EXPECT_EQ(r.actions.messages[0].first, result.failure);
    EXPECT_EQ(r.actions.messages[0].second, 0x1030u);
    // The box does not replace the log entry: the same failure text must also stand behind
    // "Status: ".
    EXPECT_NE(r.files.files["AVSCHD.LOG"].find("Status: CLEAN.EXE failed."), std::string::npos);

    // With messages and log both off, the failure is left only in the returned result.
    Runner quiet;
    quiet.actions.startResult = false;
    quiet.options.disableMessages = true;
    quiet.options.writeLog = false;
    EXPECT_FALSE(quiet.Run(ProgramJob("NOSLASH.EXE", "")).succeeded);
    EXPECT_TRUE(quiet.actions.messages.empty());
    EXPECT_TRUE(quiet.files.files.empty());
}

TEST(JobRunner, MessageJobs) {
    JobRecord job = ProgramJob("Back up now", "");
    // A message job carries its message in the program field, so the "path" given above is the
    // text of the box.
    job.mode = kMessageJob;
    Runner shown;
    EXPECT_TRUE(shown.Run(job).succeeded);
    ASSERT_EQ(shown.actions.messages.size(), 1u);
    EXPECT_EQ(shown.actions.messages[0], (std::pair<std::string, unsigned>{"Back up now", 0x1040u}));

    // A suppressed message counts as a success and is logged as "Ok !", although no box appeared.
    Runner disabled;
    disabled.options.disableMessages = true;
    EXPECT_TRUE(disabled.Run(job).succeeded);
    EXPECT_TRUE(disabled.actions.messages.empty());
    EXPECT_NE(disabled.files.files["AVSCHD.LOG"].find("Status: Ok !\r\n"), std::string::npos);

    Runner failing;
    // A result of 0 stands for a box that could not be shown. RunJob then tries a failure box
    // through the same call and ignores its result, so the run still returns normally.
    failing.actions.messageResult = 0;
    RunResult result = failing.Run(job);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.failure, "Not enought memory to display message");
}

TEST(JobLog, HeaderOnceThenEntries) {
    Runner r;
    r.clock.now = At(1998, 12, 15, 14, 5, 7);
    JobRecord job = ProgramJob("C:\\A.EXE", "-p");
    // Both runs see the same clock reading, so the two entries are identical and one expected text
    // serves for both.
    r.Run(job);
    r.Run(job);
    const std::string stars(74, '*');
    const std::string blank = "*" + std::string(72, ' ') + "*\r\n";
    // The title is 42 characters long, so 73 - 42 = 31 blanks follow before the closing star.
    const std::string title = "* zOrV AntiVirus Job Manager - Log file - ";
    const std::string version = "* Version: 22.16  Date:01/12/1998";
    const std::string entry =
        "Date: 15/12/1998    Time:14:05:07 \r\n"
        "Run:C:\\A.EXE -p (D) 1 Days From: 15/12/1998  14:05 (Audible)\r\n"
        "Status: Ok !\r\n" +
        std::string(74, '-') + "\r\n";
    // Compares the whole file, so a second header, a lost line end or a wrong blank fails the
    // test.
    EXPECT_EQ(r.files.files["AVSCHD.LOG"],
              stars + "\r\n" + blank + title + std::string(73 - title.size(), ' ') + "*\r\n" + version +
                  std::string(73 - version.size(), ' ') + "*\r\n" + blank + stars + "\r\n\r\n" + entry + entry);

    // Deleting the log brings the header back.
    r.files.Remove("AVSCHD.LOG");
    // The header depends on the file existing at the moment of writing, not on anything remembered
    // from the earlier runs.
    r.Run(job);
    // Searching backwards from position 0 can match only at the very start of the file.
    EXPECT_EQ(r.files.files["AVSCHD.LOG"].rfind(stars, 0), 0u);
}

TEST(JobLog, DateOrderAndTwelveHourTimes) {
    SchedulerOptions options;
    options.dateType = kMonthFirst;
    options.timeType = kTwelveHour;
    JobRecord job = ProgramJob("C:\\A.EXE", "");
    EXPECT_NE(LogHeader(options).find("Date:12/01/1998"), std::string::npos);
    // The first 38 characters are the whole date and time line without its line end. Hour 12 stays
    // 12 PM, hour 0 becomes 12 AM and hour 13 becomes 01 PM.
    EXPECT_EQ(LogEntry(At(1999, 1, 2, 12, 0, 9), job, true, "", options).substr(0, 38),
              "Date: 01/02/1999    Time: 12:00:09  PM");
    EXPECT_EQ(LogEntry(At(1999, 1, 2, 0, 0, 9), job, true, "", options).substr(0, 38),
              "Date: 01/02/1999    Time: 12:00:09  AM");
    EXPECT_EQ(LogEntry(At(1999, 1, 2, 13, 1, 2), job, true, "", options).substr(0, 38),
              "Date: 01/02/1999    Time: 01:01:02  PM");
}

TEST(JobLog, AnUnwritableLogIsReportedToTheCallerNotShown) {
    Runner r;
    EXPECT_FALSE(r.Run(ProgramJob("C:\\A.EXE", "")).logFailed);
    r.files.failAppend = true;
    RunResult result = r.Run(ProgramJob("C:\\A.EXE", ""));
    // The job's own outcome and that of its log entry are separate: a failed append leaves
    // succeeded true.
    EXPECT_TRUE(result.succeeded);
    EXPECT_TRUE(result.logFailed);
    EXPECT_TRUE(r.actions.messages.empty());
    // Appending would still fail at this point, so a false logFailed shows that no write was
    // tried.
    r.options.writeLog = false;
    EXPECT_FALSE(r.Run(ProgramJob("C:\\A.EXE", "")).logFailed);
}

// A job run late after a gap of the minute timer says so in its status,
// with the minute it was due; a job due in a long gap is logged as missed.
TEST(JobLog, LateRunsAndMissedJobsNameTheirDueMinute) {
    Runner r;
    r.clock.now = At(1999, 3, 10, 18, 52, 1);
    const ClockReading due = At(1999, 3, 10, 18, 50);
    JobRecord job = ProgramJob("C:\\A.EXE", "");
    // Keeps "(Audible)" out of the summary, as the expected text below requires.
    job.audible = false;
    EXPECT_TRUE(RunJob(job, r.options, r.actions, r.files, r.clock, &due).succeeded);
    r.actions.startResult = false;
    EXPECT_FALSE(RunJob(job, r.options, r.actions, r.files, r.clock, &due).succeeded);
    // The failure box itself is the ordinary one.
    EXPECT_EQ(r.actions.messages.back().first, "A.EXE failed. (File missing or not enought memory)");
    EXPECT_TRUE(LogMissedJob(job, due, r.options, r.files, r.clock));
    // The two starts are the successful and the failing run; LogMissedJob adds none.
    EXPECT_EQ(r.actions.started.size(), 2u) << "a missed job is not run";

    const std::string& log = r.files.files["AVSCHD.LOG"];
    const std::string line = std::string(74, '-') + "\r\n";
    // The entry is stamped with the clock's 18:52:01, while the due minute 18:50 appears only in
    // the status. The two blanks before "(D)" surround the empty parameters.
    const std::string head = "Date: 10/03/1999    Time:18:52:01 \r\nRun:C:\\A.EXE  (D) 1 Days From: 15/12/1998  14:05\r\n";
    // The three entries are searched for as one piece, which proves their order and that nothing
    // stands between them. The header before them is not compared here.
    EXPECT_NE(log.find(head + "Status: Ok ! (ran late, due at 18:50)\r\n" + line + head +
                       "Status: A.EXE failed. (File missing or not enought memory) (ran late, due at 18:50)\r\n" +
                       line + head + "Status: Missed (due at 18:50, not run)\r\n" + line),
              std::string::npos)
        << log;

    // 12-hour mode writes the due time as the summary writes a start time.
    SchedulerOptions twelve;
    twelve.timeType = kTwelveHour;
    EXPECT_EQ(RunStatus(true, "", &due, twelve), "Ok ! (ran late, due at 06:50 PM)");
    EXPECT_EQ(MissedStatus(At(1999, 3, 10, 0, 5), twelve), "Missed (due at 12:05 AM, not run)");
    EXPECT_EQ(MissedStatus(At(1999, 3, 10, 12, 5), twelve), "Missed (due at 12:05 PM, not run)");
    EXPECT_EQ(RunStatus(true, "", nullptr, twelve), "Ok !");

    // Without "Write log" nothing is written for a missed job.
    r.options.writeLog = false;
    // A copy, because log refers to the stored text itself and would change along with it.
    const std::string before = log;
    EXPECT_TRUE(LogMissedJob(job, due, r.options, r.files, r.clock));
    EXPECT_EQ(r.files.files["AVSCHD.LOG"], before);
}

}  // namespace
}  // namespace av::sched
