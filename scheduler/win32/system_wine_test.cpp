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
