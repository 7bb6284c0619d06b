/*
 * Exercises the job section reader and writer, the job list's load, save, delete and enable
 * operations, the kept minute functions and the profile text parser, all on in-memory profile
 * files. Each test builds its own files, so tests share no state. Many of them change a file
 * through one object and read it back through another, or compare raw bytes, to show that the file
 * and the list agree. The failure tests inject write errors and then require the old bytes and the
 * old list.
 */
#include "job_file.h"

#include <gtest/gtest.h>

#include "job_list.h"
#include "kept_minute.h"
#include "profile_text.h"
#include "test_fakes.h"

namespace av::sched {
namespace {

constexpr const char* kFile = "AVSCHD.INI";

// The base job for most tests: a program job starting 15/12/1998 at 14:05. Callers change only the
// fields that matter to them.
JobRecord Program(const char* program, const char* description) {
    JobRecord job = MakeDefaultJob(test::At(1998, 12, 15, 14, 5));
    job.program = program;
    job.description = description;
    return job;
}

// Builds section text by hand, so that cases can hold missing keys and invalid values. The header
// ends in CR LF while the bodies passed in use LF, so these files mix line ends.
std::string Section(int index, const char* body) { return "[Event " + std::to_string(index) + "]\r\n" + body; }

TEST(JobFile, WritesElevenKeysInOrder) {
    MemoryProfileFiles profiles;
    JobRecord job = Program("C:\\AV\\SCANDESK.EXE", "Tovo for Windows");
    // These parameters already begin and end with a quote, so the written value must show two
    // quotes at each end.
    job.parameters = "\"C:\\AV\\SCHEDULE.SCL\" \"/X\"";
    job.runMode = kRunHidden;
    job.frequency = kWeeks;
    job.gap = 2;
    job.audible = false;
    WriteJobSection(profiles, kFile, job, 3);
    // Comparing whole bytes pins the key order and spelling as well as the values. Timing is 3
    // because kWeeks is 2 and the file holds the frequency plus one.
    EXPECT_EQ(profiles.Bytes(kFile),
              "[Event 3]\r\n"
              "Timing=3\r\nMode=1\r\nStart date=15/12/1998\r\nStart time=14:05\r\n"
              "Prog/Mess=C:\\AV\\SCANDESK.EXE\r\nMode run=3\r\nDescription=Tovo for Windows\r\n"
              "Parameters=\"\"C:\\AV\\SCHEDULE.SCL\" \"/X\"\"\r\n"
              "Enable job=1\r\nAudible job=0\r\nGap=2\r\n");
}

TEST(JobFile, RoundTripKeepsQuotedAndBlankParameters) {
    // Each value is one that plain profile reading would alter or that tests the added quotes. The
    // lone quote is written as three, and stripping the outer pair gives one back; the blanks
    // survive because they lie inside the quotes.
    const char* cases[] = {"\"A.SCL\" \"-OB.OPT\"", "  lead and trail  ", "", "\"", "plain"};
    for (const char* parameters : cases) {
        MemoryProfileFiles profiles;
        JobRecord job = Program("C:\\P.EXE", "P");
        job.parameters = parameters;
        WriteJobSection(profiles, kFile, job, 0);
        JobRecord back;
        ASSERT_TRUE(ReadJobSection(profiles, kFile, 0, back));
        EXPECT_EQ(back.parameters, parameters);
        EXPECT_FALSE(JobsDiffer(job, back));
    }
}

TEST(JobFile, MissingKeysTakeTheirDefaults) {
    MemoryProfileFiles profiles;
    // Timing, Mode run, Gap and both job flags are left out on purpose; the date and time are
    // given to show that defaults do not displace present values.
    profiles.SetBytes(kFile, "[Event 0]\nMode=2\nStart date=01/02/1999\nStart time=10:20\nProg/Mess=Hello\n");
    JobRecord job;
    ASSERT_TRUE(ReadJobSection(profiles, kFile, 0, job));
    // The default Timing of 2, less one, is kDays.
    EXPECT_EQ(job.frequency, kDays);
    EXPECT_EQ(job.gap, 1);
    EXPECT_TRUE(job.enabled);
    EXPECT_TRUE(job.audible);
    EXPECT_EQ(job.runMode, kRunNormal);
    EXPECT_EQ(job.startDay, 1);
    EXPECT_EQ(job.startMonth, 2);
    EXPECT_EQ(job.startYear, 1999);
    EXPECT_EQ(job.startHour, 10);
    EXPECT_EQ(job.startMinute, 20);
}

// Reading splits and clamps but does not validate, so values such as day -5 or hour -1 are
// expected to come through unchanged. An empty date is a present value, not a missing key, and
// still gives zeros. In the time column 4294967303 is 2^32 + 7, which would wrap to hour 7; it
// must clamp to 2147483647 instead.
TEST(JobFile, DatesSplitLikeStrtokAndHugeNumbersDoNotWrap) {
    struct Case {
        const char* date;
        const char* time;
        int day, month, year, hour, minute;
    } cases[] = {
        {"//15//12//1998", "::7::30", 15, 12, 1998, 7, 30},
        {"15/x/1998", "7", 15, 0, 1998, 7, 0},
        {"", "", 0, 0, 0, 0, 0},
        // 2^32 + 15 would wrap into a valid day in a 32-bit reader.
        {"4294967311/2/1", "4294967303:30", 2147483647, 2, 1, 2147483647, 30},
        {"-5/12/99999999", "-1:-1", -5, 12, 99999999, -1, -1},
        // At most 14 characters are read: the year is cut off.
        {"15/12/        1998", "07:30", 15, 12, 0, 7, 30},
    };
    for (const Case& c : cases) {
        MemoryProfileFiles profiles;
        // Without a non-zero Mode, ReadJobSection would return false before it looked at the date
        // or time.
        profiles.WriteString(kFile, "Event 0", "Mode", "1");
        profiles.WriteString(kFile, "Event 0", "Start date", c.date);
        profiles.WriteString(kFile, "Event 0", "Start time", c.time);
        JobRecord job;
        ASSERT_TRUE(ReadJobSection(profiles, kFile, 0, job));
        EXPECT_EQ(job.startDay, c.day) << c.date;
        EXPECT_EQ(job.startMonth, c.month) << c.date;
        EXPECT_EQ(job.startYear, c.year) << c.date;
        EXPECT_EQ(job.startHour, c.hour) << c.time;
        EXPECT_EQ(job.startMinute, c.minute) << c.time;
    }
}

TEST(JobFile, LongTextsAreCut) {
    MemoryProfileFiles profiles;
    profiles.WriteString(kFile, "Event 0", "Mode", "1");
    const std::string longText(5000, 'x');
    profiles.WriteString(kFile, "Event 0", "Prog/Mess", longText.c_str());
    profiles.WriteString(kFile, "Event 0", "Description", longText.c_str());
    JobRecord job;
    ASSERT_TRUE(ReadJobSection(profiles, kFile, 0, job));
    // The cut is silent: the read still succeeds, and the size equals the limit exactly.
    EXPECT_EQ(job.program.size(), kJobTextMax);
    EXPECT_EQ(job.description.size(), kJobTextMax);
}

// A file of `count` valid program jobs named J0, J1, ...
void WriteJobs(MemoryProfileFiles& profiles, int count) {
    // The section number matches the number in the name, so after a delete the descriptions show
    // which job moved where.
    for (int i = 0; i < count; ++i) {
        std::string name = "J" + std::to_string(i);
        WriteJobSection(profiles, kFile, Program(("C:\\" + name + ".EXE").c_str(), name.c_str()), i);
    }
}

// Descriptions stand in for whole records, in list order, which makes lost, repeated or reordered
// jobs visible in one comparison.
std::vector<std::string> Descriptions(const JobList& list) {
    std::vector<std::string> names;
    for (const JobRecord& job : list.Jobs()) names.push_back(job.description);
    return names;
}

// A missing section or Mode 0 ends the list quietly, while a failed check ends it with a message
// if there is one. Timing 7 and 0 become frequencies 6 and -1, which are refused without a
// message. Gap 4294967297 is 2^32 + 1 and would wrap to a valid 1, but clamping keeps it out of
// range. In the gap case Event 2 is not reached, because Event 1 is absent.
TEST(JobListLoad, StopsAtTheFirstMissingOrBadSection) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t loaded;
        std::vector<std::string> errors;
    } cases[] = {
        {"empty", "", 0, {}},
        {"gap in sections",
         Section(0, "Mode=2\nStart date=01/01/1999\nStart time=00:00\nProg/Mess=A\n") +
             Section(2, "Mode=2\nStart date=01/01/1999\nStart time=00:00\nProg/Mess=B\n"),
         1, {}},
        {"31 February", Section(0, "Mode=2\nStart date=31/02/1999\nProg/Mess=A\n"), 0, {"Invalid date"}},
        {"29 February 2100", Section(0, "Mode=2\nStart date=29/02/2100\nProg/Mess=A\n"), 0, {"Invalid date"}},
        {"hour 24", Section(0, "Mode=2\nStart date=29/02/1996\nStart time=24:00\nProg/Mess=A\n"), 0,
         {"Invalid time"}},
        {"no description", Section(0, "Mode=1\nStart date=29/02/1996\nProg/Mess=A.EXE\n"), 0,
         {"Missing description"}},
        {"Timing 7", Section(0, "Timing=7\nMode=2\nStart date=01/01/1999\nProg/Mess=A\n"), 0, {}},
        {"Timing 0", Section(0, "Timing=0\nMode=2\nStart date=01/01/1999\nProg/Mess=A\n"), 0, {}},
        {"Gap 4294967297", Section(0, "Gap=4294967297\nMode=2\nStart date=01/01/1999\nProg/Mess=A\n"), 0,
         {"The gap must be between 1 and 100 only"}},
        {"Mode 0", Section(0, "Mode=0\nStart date=01/01/1999\nProg/Mess=A\n"), 0, {}},
    };
    for (const Case& c : cases) {
        MemoryProfileFiles profiles;
        profiles.SetBytes(kFile, c.bytes);
        JobList list(profiles, kFile);
        test::RecordingUi ui;
        EXPECT_EQ(size_t(list.Load(ui)), c.loaded) << c.name;
        // Comparing the whole list of errors also proves that the quiet cases show nothing and
        // that loading stops after one message.
        EXPECT_EQ(ui.errors, c.errors) << c.name;
        EXPECT_EQ(list.Current(), -1) << c.name;
    }
}

TEST(JobListDelete, ShiftsLaterSectionsDownAndDeletesTheLast) {
    MemoryProfileFiles profiles;
    WriteJobs(profiles, 4);
    JobList list(profiles, kFile);
    test::RecordingUi ui;
    ASSERT_EQ(list.Load(ui), 4);
    // J2 is rewritten into Event 1 and J3 into Event 2, then Event 3 is removed. Without that last
    // step J3 would appear twice on the next load.
    ASSERT_EQ(list.Delete(1), JobList::Change::kDone);
    EXPECT_EQ(Descriptions(list), (std::vector<std::string>{"J0", "J2", "J3"}));
    // The index stays, so the job that moved up into the deleted row becomes current.
    EXPECT_EQ(list.Current(), 1);
    EXPECT_TRUE(profiles.GetSection(kFile, "Event 3").empty());
    // A second list sees only the file, so it proves that the sections moved and not just the
    // records in memory.
    JobList again(profiles, kFile);
    again.Load(ui);
    EXPECT_EQ(Descriptions(again), Descriptions(list));

    ASSERT_EQ(list.Delete(2), JobList::Change::kDone);  // the last row: the first becomes current
    EXPECT_EQ(list.Current(), 0);
    // Two jobs remain, so the index that was valid a moment ago is now one past the end.
    EXPECT_EQ(list.Delete(2), JobList::Change::kNoSuchJob);
    EXPECT_EQ(list.Delete(-1), JobList::Change::kNoSuchJob);
}

TEST(JobListDelete, OnlyJobLeavesAnEmptyFile) {
    MemoryProfileFiles profiles;
    WriteJobs(profiles, 1);
    JobList list(profiles, kFile);
    test::RecordingUi ui;
    list.Load(ui);
    ASSERT_EQ(list.Delete(0), JobList::Change::kDone);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Current(), -1);
    // With nothing to shift, the delete just removes Event 0, header included.
    EXPECT_EQ(profiles.Bytes(kFile), "");
}

TEST(JobListDelete, SectionsBehindABadOneMoveWithTheList) {
    MemoryProfileFiles profiles;
    WriteJobs(profiles, 4);
    profiles.WriteString(kFile, "Event 2", "Start date", "31/02/1999");  // bad: the load stops there
    JobList list(profiles, kFile);
    test::RecordingUi ui;
    // Only J0 and J1 load. J3 in Event 3 is valid but lies behind the bad section, so the list
    // does not know it.
    ASSERT_EQ(list.Load(ui), 2);
    // J1 moves to Event 0, and the raw sections 2 and 3 move to 1 and 2. If only the loaded jobs
    // were shifted, Event 1 would be left empty and the sections behind it could not be reached by
    // a load.
    ASSERT_EQ(list.Delete(0), JobList::Change::kDone);
    // The bad section and the one behind it follow the list without a gap.
    EXPECT_EQ(profiles.GetString(kFile, "Event 1", "Start date", "", 20), "31/02/1999");
    EXPECT_EQ(profiles.GetString(kFile, "Event 2", "Description", "", 20), "J3");
    EXPECT_TRUE(profiles.GetSection(kFile, "Event 3").empty());
    // Repairing it outside the program brings both back.
    profiles.WriteString(kFile, "Event 1", "Start date", "28/02/1999");
    JobList again(profiles, kFile);
    // The load now passes Event 1 and goes on to J3, which works only because the sections were
    // kept contiguous.
    EXPECT_EQ(again.Load(ui), 3);
    EXPECT_EQ(Descriptions(again), (std::vector<std::string>{"J1", "J2", "J3"}));
}

TEST(JobListEnable, ToggleTurnsEachJobOverAndWritesItsSection) {
    MemoryProfileFiles profiles;
    WriteJobs(profiles, 3);
    // One job starts disabled, so a toggle has to turn it on while turning its neighbours off.
    profiles.WriteString(kFile, "Event 1", "Enable job", "0");
    JobList list(profiles, kFile);
    test::RecordingUi ui;
    list.Load(ui);
    // The last index given is Count(), one past the end; the range is cut there, so just the three
    // real rows are returned.
    EXPECT_EQ(list.SetEnabled(0, list.Count(), EnableHow::kToggle), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(list.Job(0).enabled);
    EXPECT_TRUE(list.Job(1).enabled);
    EXPECT_FALSE(list.Job(2).enabled);
    // Read from the file rather than the list, to show that both directions of the toggle were
    // written.
    EXPECT_EQ(profiles.GetString(kFile, "Event 1", "Enable job", "", 5), "1");
    EXPECT_EQ(profiles.GetString(kFile, "Event 2", "Enable job", "", 5), "0");

    list.SetEnabled(0, 3, EnableHow::kEnable);
    for (const JobRecord& job : list.Jobs()) EXPECT_TRUE(job.enabled);
    // A reversed range, a start equal to the count and a negative start each change nothing and
    // return no rows.
    EXPECT_TRUE(list.SetEnabled(2, 1, EnableHow::kDisable).empty());
    EXPECT_TRUE(list.SetEnabled(3, 3, EnableHow::kDisable).empty());
    EXPECT_TRUE(list.SetEnabled(-1, -1, EnableHow::kToggle).empty());
}

TEST(JobListSave, NewJobAppendsAChangedJobOverwritesItsSection) {
    MemoryProfileFiles profiles;
    JobList list(profiles, kFile);
    // An empty list has no current job to overwrite, so the save is refused with -1 before any
    // file access.
    EXPECT_EQ(list.SaveChangedJob(Program("C:\\A.EXE", "A")), -1);
    EXPECT_EQ(list.SaveNewJob(Program("C:\\A.EXE", "A")), 0);
    EXPECT_EQ(list.SaveNewJob(Program("C:\\B.EXE", "B")), 1);
    // Saving a new job makes it current, so without this the changed job would overwrite B.
    list.SetCurrent(0);
    EXPECT_EQ(list.SaveChangedJob(Program("C:\\C.EXE", "C")), 0);
    JobList again(profiles, kFile);
    test::RecordingUi ui;
    again.Load(ui);
    EXPECT_EQ(Descriptions(again), (std::vector<std::string>{"C", "B"}));
}

// A job file that cannot be written: nothing is shown as saved, deleted or
// changed that the file does not hold.
TEST(JobListSave, AnUnwritableJobFileChangesNothingInTheList) {
    MemoryProfileFiles profiles;
    JobList list(profiles, kFile);
    ASSERT_EQ(list.SaveNewJob(Program("C:\\A.EXE", "A")), 0);
    ASSERT_EQ(list.SaveNewJob(Program("C:\\B.EXE", "B")), 1);
    const std::string before = profiles.Bytes(kFile);
    profiles.SetReadOnly(kFile, true);

    EXPECT_EQ(list.SaveNewJob(Program("C:\\C.EXE", "C")), kWriteFailed);
    EXPECT_EQ(list.Count(), 2);
    // The current row is still B, from the last successful save; a failed append must not move it.
    EXPECT_EQ(list.Current(), 1);
    list.SetCurrent(0);
    EXPECT_EQ(list.SaveChangedJob(Program("C:\\D.EXE", "D")), kWriteFailed);
    EXPECT_EQ(Descriptions(list), (std::vector<std::string>{"A", "B"}));

    bool failed = false;
    // An empty result alone could also mean an invalid range, so the flag is what tells a failed
    // write apart.
    EXPECT_TRUE(list.SetEnabled(0, 1, EnableHow::kDisable, &failed).empty());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(list.Job(0).enabled && list.Job(1).enabled);

    EXPECT_EQ(list.Delete(1), JobList::Change::kWriteFailed);
    // Checked after all four failed operations, so none of them left a trace in the file.
    EXPECT_EQ(profiles.Bytes(kFile), before);
    test::RecordingUi ui;
    EXPECT_EQ(list.Load(ui), 2);  // what the caller does then: the file's jobs again

    profiles.SetReadOnly(kFile, false);
    EXPECT_EQ(list.SetEnabled(0, 1, EnableHow::kDisable, &failed), (std::vector<int>{0, 1}));
    // The flag was left true by the failed call, so this also shows that SetEnabled clears it on
    // entry.
    EXPECT_FALSE(failed);
}

// Each change of the job file lands whole or not at all. The change is made
// once to count its writes, then again on the old file with each of those
// writes failing in turn (as a full disk or a lost share would), and with
// the final replacement failing: every time the file must be the old one
// byte for byte and the list must be as it was; without a failure, the new
// one.
TEST(JobFileWrites, AFailedWriteLeavesTheOldFileNeverAMix) {
    struct Operation {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each returns
        // true only for the exact result of success, so a partial success counts as failure.
        bool (*change)(JobList& list);
        std::vector<std::string> descriptionsAfter;
    } operations[] = {
        {"save a new job",
         [](JobList& list) { return list.SaveNewJob(Program("C:\\N.EXE", "N")) == 4; },
         {"J0", "J1", "J2", "J3", "N"}},
        {"save a changed job",
         [](JobList& list) {
             list.SetCurrent(2);
             return list.SaveChangedJob(Program("C:\\C.EXE", "C")) == 2;
         },
         {"J0", "J1", "C", "J3"}},
        {"delete a job",
         [](JobList& list) { return list.Delete(1) == JobList::Change::kDone; },
         {"J0", "J2", "J3"}},
        {"disable every job",
         [](JobList& list) { return list.SetEnabled(0, 3, EnableHow::kDisable).size() == 4; },
         {"J0", "J1", "J2", "J3"}},
    };
    // Both ways of changing a file must keep the same promise: building the new text in memory and
    // writing it once, or writing key by key into a staged copy.
    for (const bool keyByKey : {false, true})
    for (const Operation& op : operations) {
        SCOPED_TRACE(keyByKey ? "key by key" : "one write");
        MemoryProfileFiles start;
        WriteJobs(start, 4);
        // A bad fifth section, and one behind it, that a delete moves down.
        start.WriteString(kFile, "Event 4", "Mode", "1");
        // The bad date stops each load at four jobs, leaving Event 4 and Event 5 as the tail that
        // only a delete has to move.
        start.WriteString(kFile, "Event 4", "Start date", "31/02/1999");
        WriteJobSection(start, kFile, Program("C:\\T.EXE", "T"), 5);
        const std::string old = start.Bytes(kFile);

        // Makes one attempt from the old bytes and returns whether it succeeded and how many
        // writes it took. The faults are armed after the load and the counter is sampled just
        // before the change, so setup is not counted. A failWrite of 0 is used for a run without a
        // failing write.
        auto run = [&](int failWrite, bool failReplace, MemoryProfileFiles& profiles, JobList& list) {
            profiles.SetBytes(kFile, old);
            list.SetKeyByKey(keyByKey);
            test::RecordingUi ui;
            EXPECT_EQ(list.Load(ui), 4);
            profiles.FailNthWrite(failWrite);
            profiles.FailReplace(failReplace);
            const int before = profiles.Writes();
            const bool done = op.change(list);
            return std::make_pair(done, profiles.Writes() - before);
        };
        MemoryProfileFiles reference;
        JobList referenceList(reference, kFile);
        // The undisturbed run supplies the number of writes, which sets how many failure points
        // the loop below must visit.
        auto [done, writes] = run(0, false, reference, referenceList);
        ASSERT_TRUE(done) << op.name;
        if (keyByKey)
            ASSERT_GT(writes, 1) << op.name;
        else
            ASSERT_EQ(writes, 1) << op.name << ": one change, one write";
        const std::string fresh = reference.Bytes(kFile);
        // Guards against an operation that leaves the bytes as they were: such a commit succeeds
        // without writing, and the failure runs would then prove nothing.
        ASSERT_NE(fresh, old) << op.name;
        EXPECT_EQ(Descriptions(referenceList), op.descriptionsAfter) << op.name;
        // The staged copy must be gone after success too, having taken the place of the job file.
        EXPECT_FALSE(reference.Has("avschd.ini.new")) << op.name;

        // The last round fails the replacement instead of a write. With one write, n=1 fails that
        // write and n=2 lets it pass but fails the replacement.
        for (int n = 1; n <= writes + 1; ++n) {
            MemoryProfileFiles profiles;
            JobList list(profiles, kFile);
            const bool failReplace = n > writes;
            auto result = run(failReplace ? 0 : n, failReplace, profiles, list);
            EXPECT_FALSE(result.first) << op.name << ", failing write " << n;
            EXPECT_EQ(profiles.Bytes(kFile), old) << op.name << ", failing write " << n;
            EXPECT_EQ(Descriptions(list), (std::vector<std::string>{"J0", "J1", "J2", "J3"}))
                << op.name << ", failing write " << n;
            // Disabling leaves the descriptions the same, so only the enabled flags would show a
            // list changed ahead of its file.
            for (const JobRecord& job : list.Jobs()) EXPECT_TRUE(job.enabled) << op.name;
            EXPECT_FALSE(profiles.Has("avschd.ini.new")) << op.name << ", failing write " << n;
        }
    }
}

// A first save into a job file that does not exist yet, failing part-way:
// still no file, not half a section.
TEST(JobFileWrites, AFailedFirstSaveLeavesNoFile) {
    for (const bool keyByKey : {false, true}) {
        MemoryProfileFiles profiles;
        JobList list(profiles, kFile);
        list.SetKeyByKey(keyByKey);
        // Key by key, the fifth write falls part-way through the eleven keys, when a section is
        // already begun in the staged copy. The other way has a single write to fail.
        profiles.FailNthWrite(keyByKey ? 5 : 1);
        EXPECT_EQ(list.SaveNewJob(Program("C:\\N.EXE", "N")), kWriteFailed);
        EXPECT_FALSE(profiles.Has(kFile));
        EXPECT_EQ(list.Count(), 0);
        // The injected failure is used up by the first attempt, so a plain retry works and takes
        // Event 0, as the count did not grow.
        EXPECT_EQ(list.SaveNewJob(Program("C:\\N.EXE", "N")), 0);
        EXPECT_EQ(profiles.GetString(kFile, "Event 0", "Description", "", 20), "N");
    }
}

TEST(KeptMinute, LivesBesideTheJobFile) {
    // The .INI ending gives way to .TIM, while a dot in a directory name is not taken for an
    // extension. A job file that itself ends in .tim gets a second ending, so that the two names
    // cannot coincide.
    EXPECT_EQ(KeptMinuteFile("AVSCHD.INI"), "AVSCHD.TIM");
    EXPECT_EQ(KeptMinuteFile("C:\\DATA\\JOBS.INI"), "C:\\DATA\\JOBS.TIM");
    EXPECT_EQ(KeptMinuteFile("C:\\DATA.D\\JOBS"), "C:\\DATA.D\\JOBS.TIM");
    EXPECT_EQ(KeptMinuteFile("jobs.tim"), "jobs.tim.TIM");

    MemoryProfileFiles profiles;
    ClockReading kept;
    EXPECT_FALSE(ReadKeptMinute(profiles, "AVSCHD.INI", kept));
    ASSERT_TRUE(WriteKeptMinute(profiles, "AVSCHD.INI", test::At(1999, 3, 10, 8, 5, 31)));
    // The minute is the finest unit stored; the 31 seconds passed in are dropped.
    EXPECT_EQ(profiles.GetString("AVSCHD.TIM", "Timer", "Last minute checked", "", 40), "1999-03-10 08:05");
    ASSERT_TRUE(ReadKeptMinute(profiles, "AVSCHD.INI", kept));
    // Packs the fields into one decimal number, year first, so a single comparison covers all
    // five. The long long factor is needed because 1999 * 100000000 does not fit in 32 bits.
    EXPECT_EQ(kept.year * 100000000LL + kept.month * 1000000 + kept.day * 10000 + kept.hour * 100 + kept.minute,
              199903100805LL);
    EXPECT_FALSE(profiles.Has(kFile)) << "the job file is not touched";

    // The form is strict: an impossible day, hour 24, a one-digit month, trailing text, the year
    // 1979 and plain words are each refused rather than repaired.
    for (const char* bad : {"1999-02-30 08:05", "1999-03-10 24:00", "1999-3-10 08:05", "1999-03-10 08:05x",
                            "1979-03-10 08:05", "tomorrow"}) {
        profiles.WriteString("AVSCHD.TIM", "Timer", "Last minute checked", bad);
        EXPECT_FALSE(ReadKeptMinute(profiles, "AVSCHD.INI", kept)) << bad;
    }

    // The minute last alive during a held tick: a key of its own beside it,
    // the kept minute's key and value untouched.
    ASSERT_TRUE(WriteKeptMinute(profiles, "AVSCHD.INI", test::At(1999, 3, 10, 8, 5)));
    ClockReading alive;
    // A kept minute alone must not be taken for an alive minute.
    EXPECT_FALSE(ReadAliveMinute(profiles, "AVSCHD.INI", alive));
    ASSERT_TRUE(WriteAliveMinute(profiles, "AVSCHD.INI", test::At(1999, 3, 10, 9, 7, 2)));
    // The whole file is compared to show that the second key was added behind the first without
    // rewriting it.
    EXPECT_EQ(profiles.Bytes("AVSCHD.TIM"),
              "[Timer]\r\nLast minute checked=1999-03-10 08:05\r\nLast minute alive=1999-03-10 09:07\r\n");
    ASSERT_TRUE(ReadAliveMinute(profiles, "AVSCHD.INI", alive));
    EXPECT_EQ(alive.hour * 100 + alive.minute, 907);
    ASSERT_TRUE(ForgetAliveMinute(profiles, "AVSCHD.INI"));
    EXPECT_FALSE(ReadAliveMinute(profiles, "AVSCHD.INI", alive));
    // Forgetting removes one key, not the section, so the kept minute has to survive.
    EXPECT_TRUE(ReadKeptMinute(profiles, "AVSCHD.INI", kept));

    // The runs a held tick has still to make; entries that cannot be read
    // are passed over.
    ASSERT_TRUE(WritePendingRuns(profiles, "AVSCHD.INI",
                                 {{2, test::At(1999, 3, 10, 8, 5)}, {17, test::At(1999, 3, 10, 8, 6)}}));
    // Each run is the job index, an at sign and its due minute, with semicolons between runs.
    EXPECT_EQ(profiles.GetString("AVSCHD.TIM", "Timer", "Due, not run", "", 100),
              "2@1999-03-10 08:05;17@1999-03-10 08:06");
    std::vector<DueRun> runs = ReadPendingRuns(profiles, "AVSCHD.INI");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].index, 17);
    EXPECT_EQ(runs[1].due.minute, 6);
    // Four entries are unusable: an index that is not a number, an empty entry, 30 February and a
    // negative index. The good one comes last, to show that reading goes on past them.
    profiles.WriteString("AVSCHD.TIM", "Timer", "Due, not run",
                         "x@1999-03-10 08:05;;3@1999-02-30 08:05;-1@1999-03-10 08:05;4@1999-03-10 08:07");
    runs = ReadPendingRuns(profiles, "AVSCHD.INI");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].index, 4);
    ASSERT_TRUE(ForgetPendingRuns(profiles, "AVSCHD.INI"));
    EXPECT_TRUE(ReadPendingRuns(profiles, "AVSCHD.INI").empty());
    EXPECT_TRUE(ReadKeptMinute(profiles, "AVSCHD.INI", kept));
}

TEST(ProfileText, ReadsAsTheWindowsFunctionsDo) {
    // Blanks surround the section name, the key and the value, and the text mixes both line ends,
    // so the lookups below depend on trimming.
    ProfileText text(" [ Event 0 ] \r\n mode = 2 \r\n\r\nNoValue\r\nQuoted=\"  a  \"\r\n[other]\nx=1\n");
    EXPECT_EQ(text.GetString("EVENT 0", "MODE", "d", 10), "2");
    // Blanks outside the quotes are trimmed but those inside belong to the value, which is why
    // writers quote text that must keep them.
    EXPECT_EQ(text.GetString("event 0", "quoted", "d", 10), "  a  ");
    EXPECT_EQ(text.GetString("event 0", "missing", "d", 10), "d");
    EXPECT_EQ(text.GetString("Other", "x", "", 10), "1");
    // The limit counts characters after the quotes are removed: three characters give two blanks
    // and the letter.
    EXPECT_EQ(text.GetString("event 0", "Quoted", "", 3), "  a");
    // A null value deletes the key, so the next read falls back to its default; a null key,
    // further down, deletes the whole section.
    text.WriteString("Event 0", "Mode", nullptr);
    EXPECT_EQ(text.GetString("event 0", "mode", "gone", 10), "gone");
    text.WriteString("Other", nullptr, nullptr);
    // Saving tidies the header, drops the blank line and ends lines with CR LF, but keeps the line
    // without a value and the original quotes.
    EXPECT_EQ(text.Save(), "[Event 0]\r\nNoValue\r\nQuoted=\"  a  \"\r\n");
}

// A line ends at CR LF, at LF and at a lone CR (as an old Mac editor
// leaves them), in any mix; a CR LF is one end, not two.
TEST(ProfileText, EndsLinesAtCrLfLfAndALoneCr) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"CR LF", "[A]\r\nk=1\r\nl=2\r\n[B]\r\nm=3\r\n"},
        {"LF", "[A]\nk=1\nl=2\n[B]\nm=3\n"},
        {"CR", "[A]\rk=1\rl=2\r[B]\rm=3\r"},
        {"CR-only section in the middle", "[Z]\r\nz=0\r\n[A]\rk=1\rl=2\r[B]\r\nm=3\r\n"},
        {"mixed, no end at the end", "[A]\rk=1\r\n\r\rl=2\n\n[B]\r\n\rm=3"},
    };
    for (const Case& c : cases) {
        ProfileText text(c.bytes);
        EXPECT_EQ(text.GetString("A", "k", "", 10), "1") << c.name;
        EXPECT_EQ(text.GetString("A", "l", "", 10), "2") << c.name;
        EXPECT_EQ(text.GetString("B", "m", "", 10), "3") << c.name;
        // Exactly two lines must come back, so the empty lines in the mixed case, made by doubled
        // line ends, are not reported as content.
        EXPECT_EQ(text.GetSection("A"), (std::vector<std::string>{"k=1", "l=2"})) << c.name;
    }
    // A lone CR inside a value ends its line: the rest is a line of its own.
    ProfileText value("[A]\r\nNote=a\rb\r\n");
    EXPECT_EQ(value.GetSection("A"), (std::vector<std::string>{"Note=a", "b"}));
    // The split is permanent once saved: the rest of the value is written as a separate line with
    // its own CR LF.
    EXPECT_EQ(value.Save(), "[A]\r\nNote=a\r\nb\r\n");
}

}  // namespace
}  // namespace av::sched
