// The scheduler core over the real Win32 functions under Wine: the job file
// through the profile functions, and starting a job's program.
//
//   taskplan_wine_test --touch PATH   writes PATH and ends (a job's program)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "job_file.h"
#include "job_list.h"
#include "job_runner.h"
#include "options.h"
#include "profile_text.h"
#include "scan_request.h"
#include "system_win32.h"

namespace av::sched {
namespace {

std::string TempDir() {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return dir;
}

std::string ProgramPath() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

class QuietUi : public JobListUi {
public:
    std::vector<std::string> errors;
    void ShowError(const char* text) override { errors.push_back(text); }
};

JobRecord Program(const std::string& description) {
    JobRecord job;
    job.startDay = 15;
    job.startMonth = 12;
    job.startYear = 1998;
    job.startHour = 14;
    job.startMinute = 5;
    job.program = "C:\\" + description + ".EXE";
    job.description = description;
    job.parameters = "\"" + description + ".SCL\" \"/X\"";
    return job;
}

TEST(SchedulerWin32, JobFileThroughTheProfileFunctions) {
    const std::string file = TempDir() + "taskplan_jobs_test.ini";
    DeleteFileA(file.c_str());
    Win32ProfileFiles profiles;
    JobList list(profiles, file);
    for (const char* name : {"J0", "J1", "J2", "J3"}) list.SaveNewJob(Program(name));
    // The third job goes bad outside the program: the load stops there.
    profiles.WriteString(file.c_str(), "Event 2", "Start date", "31/02/1999");
    QuietUi ui;
    ASSERT_EQ(list.Load(ui), 2);
    EXPECT_EQ(ui.errors, std::vector<std::string>{"Invalid date"});
    EXPECT_EQ(list.Job(1).parameters, "\"J1.SCL\" \"/X\"");  // one pair of quotes stripped, no more

    ASSERT_EQ(list.Delete(0), JobList::Change::kDone);
    EXPECT_EQ(profiles.GetString(file.c_str(), "Event 1", "Start date", "", 14), "31/02/1999");
    EXPECT_EQ(profiles.GetString(file.c_str(), "Event 2", "Description", "", 254), "J3");
    EXPECT_EQ(profiles.GetString(file.c_str(), "Event 3", "Mode", "none", 14), "none");
    profiles.WriteString(file.c_str(), "Event 1", "Start date", "28/02/1999");
    JobList again(profiles, file);
    EXPECT_EQ(again.Load(ui), 3);
    EXPECT_EQ(again.Job(2).description, "J3");
    DeleteFileA(file.c_str());
}

// The job file where it lives by default, "AVSCHD.INI" in the Windows
// directory, made read-only (as the Windows directory is to a standard
// user): every write reports its failure and the list keeps to the file.
TEST(SchedulerWin32, AReadOnlyJobFileInTheWindowsDirectoryFailsEveryWrite) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    const std::string path = std::string(windows) + "\\" + "AVSCHD.INI";
    struct Restore {
        std::string path;
        HANDLE held = INVALID_HANDLE_VALUE;
        ~Restore() {
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    } restore{path};
    Win32ProfileFiles profiles;
    JobList list(profiles, "AVSCHD.INI");  // a bare name: the Windows directory
    ASSERT_EQ(list.SaveNewJob(Program("J0")), 0);
    ASSERT_EQ(list.SaveNewJob(Program("J1")), 1);
    ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "written to the Windows directory";
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine keeps the attribute in the Unix permissions, which do not stop
    // a test run as root: the file is also held open for reading only, as
    // another program holding it would, so that no write can open it.
    restore.held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(restore.held, INVALID_HANDLE_VALUE);

    EXPECT_EQ(list.SaveNewJob(Program("J2")), kWriteFailed);
    list.SetCurrent(0);
    EXPECT_EQ(list.SaveChangedJob(Program("CHANGED")), kWriteFailed);
    bool failed = false;
    EXPECT_TRUE(list.SetEnabled(0, 0, EnableHow::kToggle, &failed).empty());
    EXPECT_TRUE(failed);
    EXPECT_EQ(list.Delete(1), JobList::Change::kWriteFailed);
    EXPECT_EQ(list.Delete(0), JobList::Change::kWriteFailed);

    QuietUi ui;
    JobList again(profiles, "AVSCHD.INI");
    ASSERT_EQ(again.Load(ui), 2);
    EXPECT_EQ(again.Job(0).description, "J0");
    EXPECT_EQ(again.Job(1).description, "J1");
    EXPECT_TRUE(again.Job(0).enabled);
    SchedulerOptions options;
    EXPECT_FALSE(SaveOptionsToIni(profiles, path.c_str(), options));
}

TEST(SchedulerWin32, JobFileBytesMatchTheInMemoryProfile) {
    const std::string file = TempDir() + "taskplan_golden_test.ini";
    DeleteFileA(file.c_str());
    Win32ProfileFiles real;
    MemoryProfileFiles memory;
    JobRecord message = Program("M");
    message.mode = kMessageJob;
    message.parameters.clear();
    message.enabled = false;
    for (int i = 0; i < 2; ++i) {
        WriteJobSection(real, file.c_str(), i == 0 ? Program("J0") : message, i);
        WriteJobSection(memory, file.c_str(), i == 0 ? Program("J0") : message, i);
    }
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    // The profile functions may put an empty line between sections.
    std::string compact;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.compare(i, 4, "\r\n\r\n") == 0) {
            compact += "\r\n";
            i += 3;
            continue;
        }
        compact += bytes[i];
    }
    EXPECT_EQ(compact, memory.Bytes(file.c_str()));
    DeleteFileA(file.c_str());
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The profile functions, with the `failAt`th write (counted from 1) failing
// and changing nothing, as a full disk would.
class FailingProfileFiles : public Win32ProfileFiles {
public:
    int failAt = 0;
    int writes = 0;
    bool WriteString(const char* file, const char* section, const char* key, const char* value) override {
        if (++writes == failAt) return false;
        return Win32ProfileFiles::WriteString(file, section, key, value);
    }
    bool WriteSection(const char* file, const char* section, const std::vector<std::string>& lines) override {
        if (++writes == failAt) return false;
        return Win32ProfileFiles::WriteSection(file, section, lines);
    }
    std::string StageText(const char* file, const std::string& bytes) override {
        if (++writes == failAt) return std::string();
        return Win32ProfileFiles::StageText(file, bytes);
    }
};

// A save and a delete through the real profile functions, each write of
// them failing in turn: the job file is the old one byte for byte, or, when
// nothing failed, the new one; the copy beside it is gone either way.
TEST(SchedulerWin32, AFailedWriteLeavesTheOldJobFileNeverAMix) {
    const std::string file = TempDir() + "taskplan_atomic_test.ini";
    const std::string staged = file + ".NEW";
    struct Operation {
        const char* name;
        bool (*change)(JobList& list);
        size_t countAfter;
    } operations[] = {
        {"save", [](JobList& list) { return list.SaveNewJob(Program("NEW")) == 3; }, 4},
        {"delete", [](JobList& list) { return list.Delete(0) == JobList::Change::kDone; }, 2},
    };
    for (const bool keyByKey : {true, false})
    for (const Operation& op : operations) {
        SCOPED_TRACE(keyByKey ? "key by key" : "one write");
        DeleteFileA(file.c_str());
        {
            Win32ProfileFiles plain;
            for (int i = 0; i < 3; ++i) WriteJobSection(plain, file.c_str(), Program("J" + std::to_string(i)), i);
        }
        const std::string old = ReadBytes(file);
        ASSERT_FALSE(old.empty());
        auto run = [&](int failAt, std::string& after) {
            WriteBytes(file, old);
            FailingProfileFiles profiles;
            JobList list(profiles, file);
            list.SetKeyByKey(keyByKey);
            QuietUi ui;
            EXPECT_EQ(list.Load(ui), 3);
            profiles.failAt = failAt;
            const bool done = op.change(list);
            after = ReadBytes(file);
            EXPECT_EQ(GetFileAttributesA(staged.c_str()), INVALID_FILE_ATTRIBUTES) << op.name << ", " << failAt;
            EXPECT_EQ(size_t(list.Count()), done ? op.countAfter : 3u) << op.name << ", " << failAt;
            return std::make_pair(done, profiles.writes);
        };
        std::string fresh;
        auto [done, writes] = run(0, fresh);
        ASSERT_TRUE(done) << op.name;
        if (keyByKey)
            ASSERT_GT(writes, 2) << op.name;
        else
            ASSERT_EQ(writes, 1) << op.name;
        ASSERT_NE(fresh, old) << op.name;
        for (int n = 1; n <= writes; ++n) {
            std::string after;
            EXPECT_FALSE(run(n, after).first) << op.name << ", failing write " << n;
            EXPECT_EQ(after, old) << op.name << ", failing write " << n;
        }
        // A copy left behind by a program that ended half-way is not taken
        // for the file.
        WriteBytes(staged, "[Event 0]\r\nMode=1\r\n");
        std::string after;
        EXPECT_TRUE(run(0, after).first) << op.name;
        EXPECT_EQ(after, fresh) << op.name;
    }
    DeleteFileA(file.c_str());
}

// A change built in memory and written once leaves the job file byte for
// byte as the profile functions leave it key by key, on the same files: one
// the functions wrote, and one edited by hand (a header section and a
// section behind the jobs, blank lines, blanks around the '=', a comment,
// a key the scheduler does not know, a section name in other case, a bad
// section with sections behind it, Ctrl+Z at the end), and files with the
// line ends of an old Mac editor. Two shapes differ, and the test names the
// lines only the one write keeps: no job is lost either way.
TEST(SchedulerWin32, OneWriteLeavesTheBytesTheProfileFunctionsLeave) {
    const std::string keyed = TempDir() + "taskplan_keyed_test.ini", once = TempDir() + "taskplan_once_test.ini";
    std::string plain;
    {
        DeleteFileA(keyed.c_str());
        Win32ProfileFiles profiles;
        for (int i = 0; i < 5; ++i) {
            JobRecord job = Program("J" + std::to_string(i));
            job.enabled = i != 3;
            WriteJobSection(profiles, keyed.c_str(), job, i);
        }
        plain = ReadBytes(keyed);
    }
    std::string edited = plain;
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = edited.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        edited.replace(at, from.size(), to);
    };
    replace("[Event 1]\r\n", "[ event 1 ]  \n");
    replace("[Event 2]\r\nTiming=2\r\n", "[Event 2]\r\nTiming = 2\r\nNote = keep this \r\n;a comment\r\n");
    replace("[Event 3]", "\r\n\r\n[Event 3]");
    edited = ";jobs\r\n[Header]\r\n  Owner = me \r\n\r\n" + edited;
    {
        MemoryProfileFiles more;
        JobRecord bad = Program("BAD");
        bad.startDay = 31;
        bad.startMonth = 2;
        WriteJobSection(more, "X", bad, 5);
        WriteJobSection(more, "X", Program("T6"), 6);
        WriteJobSection(more, "X", Program("T7"), 7);
        edited += more.Bytes("X") + "[Other]\r\nz = 9\r\n\x1a\r\n";
    }

    // Line ends of an old Mac editor (a lone CR) in one section or in the
    // whole file, and a lone CR inside a value (two lines to the functions).
    // (An empty `section`: the whole file.)
    auto crOnly = [](std::string text, const std::string& section) {
        const size_t begin = section.empty() ? 0 : text.find(section);
        size_t end = section.empty() ? std::string::npos : text.find("\r\n[", begin);
        end = end == std::string::npos ? text.size() : end + 2;
        std::string part = text.substr(begin, end - begin), cr;
        for (size_t i = 0; i < part.size(); ++i)
            if (!(part[i] == '\n' && i > 0 && part[i - 1] == '\r')) cr += part[i];
        return text.replace(begin, end - begin, cr);
    };
    std::string crValue = plain;
    crValue.replace(crValue.find("Timing=", crValue.find("[Event 2]")), 0, "Note=a\rb\r\n");
    // Shapes the one write keeps where the functions drop a line: two keys
    // without a name in a row (the functions keep the first), and a comment
    // or a bare key in a section behind a bad one that a delete moves down
    // (the functions write the section without them). Nothing is lost to a
    // job: each start names the lines only the one write keeps.
    std::string twoNameless = plain;
    twoNameless.replace(twoNameless.find("[Event 3]"), 0, "=first\r\n=second\r\n");
    std::string behindBad = plain;
    {
        const size_t at = behindBad.find("Start date=", behindBad.find("[Event 2]"));
        behindBad.replace(at, behindBad.find("\r\n", at) - at, "Start date=31/02/1999");
        behindBad.replace(behindBad.find("Timing=", behindBad.find("[Event 3]")), 0, ";said\r\nBare\r\n");
    }
    struct Start {
        const char* name;
        std::string bytes;
        int jobs;
        std::vector<std::string> onlyOneWriteKeeps;  // for every operation that writes the file
    } starts[] = {
        {"plain file", plain, 5, {}},
        {"edited file", edited, 5, {}},
        {"CR-only last section", crOnly(plain, "[Event 4]"), 5, {}},
        {"CR-only middle section", crOnly(plain, "[Event 2]"), 5, {}},
        {"CR-only file", crOnly(plain, ""), 5, {}},
        {"lone CR in a value", crValue, 5, {}},
        {"two nameless keys", twoNameless, 5, {"=second\r\n"}},
        {"comment behind a bad section", behindBad, 2, {";said\r\n", "Bare\r\n"}},
    };

    struct Operation {
        const char* name;
        void (*change)(JobList& list);
    } operations[] = {
        {"delete the first", [](JobList& list) { list.Delete(0); }},
        {"delete the third", [](JobList& list) { list.Delete(2); }},
        {"delete the last", [](JobList& list) { list.Delete(list.Count() - 1); }},
        {"toggle all", [](JobList& list) { list.SetEnabled(0, list.Count(), EnableHow::kToggle); }},
        {"enable all", [](JobList& list) { list.SetEnabled(0, list.Count(), EnableHow::kEnable); }},
        {"disable all", [](JobList& list) { list.SetEnabled(0, list.Count(), EnableHow::kDisable); }},
        {"enable an enabled job", [](JobList& list) { list.SetEnabled(1, 1, EnableHow::kEnable); }},
        {"save a new job", [](JobList& list) { list.SaveNewJob(Program("NEW")); }},
    };
    for (const Start& startCase : starts) {
        const std::string& start = startCase.bytes;
        bool differed = false;
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(op.name) + ", " + startCase.name);
            std::vector<std::string> descriptions[2];
            for (int way = 0; way < 2; ++way) {
                const std::string& file = way == 0 ? keyed : once;
                WriteBytes(file, start);
                Win32ProfileFiles profiles;
                if (way == 1) {
                    // The profile functions hold the file's old text.
                    JobList early(profiles, file);
                    early.SetKeyByKey(true);
                    QuietUi quiet;
                    EXPECT_EQ(early.Load(quiet), startCase.jobs);
                }
                JobList list(profiles, file);
                list.SetKeyByKey(way == 0);
                QuietUi ui;
                EXPECT_EQ(list.Load(ui), startCase.jobs);
                op.change(list);
                for (const JobRecord& job : list.Jobs())
                    descriptions[way].push_back(job.description + (job.enabled ? "" : " (off)"));
            }
            EXPECT_EQ(descriptions[0], descriptions[1]);
            const std::string expected = ReadBytes(keyed);
            std::string written = ReadBytes(once);
            if (written != expected && !startCase.onlyOneWriteKeeps.empty())
                differed = true;
            if (written != expected)
                for (const std::string& line : startCase.onlyOneWriteKeeps) {
                    const size_t at = written.find(line);
                    if (at != std::string::npos) written.erase(at, line.size());
                }
            EXPECT_EQ(written, expected);
            // And the profile functions read the new file, not their cache.
            Win32ProfileFiles profiles;
            JobList reread(profiles, once);
            reread.SetKeyByKey(true);
            QuietUi ui;
            reread.Load(ui);
            std::vector<std::string> read;
            for (const JobRecord& job : reread.Jobs()) read.push_back(job.description + (job.enabled ? "" : " (off)"));
            // (A save over the bad section lets the sections behind it load.)
            if (read.size() > descriptions[1].size()) read.resize(descriptions[1].size());
            EXPECT_EQ(read, descriptions[1]);
        }
        // The stated difference is real (or the note above is wrong).
        EXPECT_EQ(differed, !startCase.onlyOneWriteKeeps.empty()) << startCase.name;
    }
    DeleteFileA(keyed.c_str());
    DeleteFileA(once.c_str());
}

TEST(SchedulerWin32, ScanJobRequestIsReadAndDeleted) {
    const std::string ini = TempDir() + "taskplan_av_test.ini";
    DeleteFileA(ini.c_str());
    Win32ProfileFiles profiles;
    profiles.WriteString(ini.c_str(), kScanJobSection, kScanJobKey, "C:\\AV\\SCANDESK.EXE*C:\\AV\\S.SCL*C:\\AV\\S.OPT");
    std::string request = ReadScanJobRequest(profiles, ini.c_str());
    DeleteScanJobRequest(profiles, ini.c_str());
    EXPECT_EQ(ReadScanJobRequest(profiles, ini.c_str()), "");
    JobRecord job;
    ASSERT_EQ(FillHandedOverJob(request, job), HandOver::kFilled);
    EXPECT_EQ(job.parameters, "\"C:\\AV\\S.SCL\" \"-OC:\\AV\\S.OPT\" \"/X\"");
    DeleteFileA(ini.c_str());
}

TEST(SchedulerWin32, AProgramInADirectoryWithBlanksStartsWithItsParameters) {
    const std::string dir = TempDir() + "taskplan dir with blanks";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string program = dir + "\\job program.exe";
    ASSERT_TRUE(CopyFileA(ProgramPath().c_str(), program.c_str(), FALSE));
    const std::string marker = TempDir() + "taskplan_marker.txt";
    DeleteFileA(marker.c_str());

    JobRecord job = Program("P");
    job.program = program;
    job.parameters = "--touch \"" + marker + "\"";
    job.audible = false;
    SchedulerOptions options;
    options.writeLog = false;
    Win32JobActions actions;
    StdioTextFiles files;
    Win32Clock clock;
    ASSERT_TRUE(RunJob(job, options, actions, files, clock).succeeded);
    bool seen = false;
    for (int i = 0; i < 300 && !seen; ++i) {
        seen = GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!seen) Sleep(50);
    }
    EXPECT_TRUE(seen);

    // A missing program fails as a program that cannot be started.
    job.program = dir + "\\missing.exe";
    options.disableMessages = true;
    EXPECT_FALSE(RunJob(job, options, actions, files, clock).succeeded);

    Sleep(200);
    DeleteFileA(marker.c_str());
    DeleteFileA(program.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(SchedulerWin32, LogFileAppendsAndReadsBack) {
    const std::string log = TempDir() + "taskplan_log_test.log";
    DeleteFileA(log.c_str());
    StdioTextFiles files;
    EXPECT_FALSE(files.Exists(log));
    EXPECT_TRUE(files.Append(log, "ab\r\n"));
    EXPECT_TRUE(files.Append(log, "cd\r\n"));
    std::string text;
    ASSERT_TRUE(files.ReadHead(log, 100, text));
    EXPECT_EQ(text, "ab\r\ncd\r\n");
    ASSERT_TRUE(files.ReadTail(log, 4, text));
    EXPECT_EQ(text, "cd\r\n");
    files.Remove(log);
    EXPECT_FALSE(files.Exists(log));
    EXPECT_FALSE(files.ReadHead(log, 100, text));
}

}  // namespace
}  // namespace av::sched

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--touch") == 0) {
        FILE* f = std::fopen(argv[2], "wb");
        if (f) std::fclose(f);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
