// The scheduler's job changes on a long list (bench/run-jobs, under Wine):
// a Delete of the first job and an Enable/Disable all, each through the
// list call (JobList, with the real profile functions) written once or key
// by key, and as the window's reply to a click on its button (the main
// window made as the program makes it, the job file loaded, the click sent
// to the button and the window updated). Beside them, the bare limit of a
// one-write change: the file read whole, the same number of bytes written
// into a new file and moved over it.
//
//   jobbench DIR JOBS RUNS [keyed]
//
// DIR is a Windows directory to work in; JOBS the number of jobs; RUNS the
// runs of each (the median is printed); "keyed" adds the key-by-key list
// calls (slow: each key rewrites the whole file). Prints one line per
// figure: "<what> <jobs> <milliseconds>".
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "job_file.h"
#include "job_list.h"
#include "pages_dlg.h"
#include "printer.h"
#include "profile_text.h"
#include "shell_win32.h"
#include "system_win32.h"

using namespace av::sched;

namespace {

double NowMs() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

// Scan jobs as the desktop hands them over, and other programs, with
// descriptions and parameters of ordinary lengths; every fifth disabled.
std::string JobFileBytes(int jobs) {
    MemoryProfileFiles memory;
    for (int i = 0; i < jobs; ++i) {
        JobRecord job;
        job.frequency = i % 6;
        job.gap = 1 + i % 7;
        job.startYear = 1999 + i % 20;
        job.startMonth = 1 + i % 12;
        job.startDay = 1 + i % 28;
        job.startHour = i % 24;
        job.startMinute = (i * 7) % 60;
        job.enabled = i % 5 != 0;
        if (i % 3 == 0) {
            job.program = "C:\\Program Files\\AV\\SCANDESK.EXE";
            job.parameters = "\"C:\\Program Files\\AV\\LIST" + std::to_string(i) + ".SCL\" \"-OC:\\Program Files\\AV\\"
                             "SCHEDULE.OPT\" \"/X\"";
            job.description = "Weekly scan of the shared drives, list " + std::to_string(i);
        } else {
            job.program = "C:\\TOOLS\\BACKUP" + std::to_string(i % 50) + ".EXE";
            job.parameters = "/quiet /log C:\\LOGS\\BACKUP" + std::to_string(i) + ".TXT";
            job.description = "Back up the documents of team " + std::to_string(i);
        }
        WriteJobSection(memory, "JOBS", job, i);
    }
    return memory.Bytes("JOBS");
}

bool PutFile(const std::string& path, const std::string& bytes) {
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = WriteFile(out, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size();
    return CloseHandle(out) && ok;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class QuietUi : public JobListUi {
public:
    void ShowError(const char*) override {}
};

// One list call on a fresh copy of the file (loaded before the clock runs).
double ListCall(const std::string& file, const std::string& bytes, bool keyByKey,
                const std::function<void(JobList&)>& change) {
    PutFile(file, bytes);
    Win32ProfileFiles profiles;
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    JobList list(profiles, file);
    list.SetKeyByKey(keyByKey);
    QuietUi ui;
    list.Load(ui);
    const double start = NowMs();
    change(list);
    return NowMs() - start;
}

// The bare limit: read whole, write the bytes once to a new file, move it.
double BareChange(const std::string& file, const std::string& bytes) {
    PutFile(file, bytes);
    const double start = NowMs();
    HANDLE in = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string read(bytes.size(), '\0');
    DWORD got = 0;
    ReadFile(in, &read[0], DWORD(read.size()), &got, nullptr);
    CloseHandle(in);
    PutFile(file + ".NEW", read);
    MoveFileExA((file + ".NEW").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    return NowMs() - start;
}

// The main window over the job file; a click on one of its buttons, timed
// until the window has handled it and painted.
struct Window {
    Win32Services services;
    std::unique_ptr<TPagesDlg> window;
    double loadMs = 0;

    Window(const std::string& dir) {
        const std::string avIni = dir + "AV.INI";
        DeleteFileA(avIni.c_str());
        WritePrivateProfileStringA(kOptionsSection, "Data file name", (dir + "JOBS.INI").c_str(), avIni.c_str());
        WritePrivateProfileStringA(kOptionsSection, "Ask delete", "0", avIni.c_str());
        WritePrivateProfileStringA(kOptionsSection, "Write log", "0", avIni.c_str());
        // No tray: the window stays on the taskbar.
        const SchedulerSystem system = services.System(dir + "TASKPLAN.EXE", dir, 3);
        window = std::make_unique<TPagesDlg>(system);
        vcl::Application::Instance().SetMainForm(window.get());
        window->Construct();
        services.prompts.owner = window->Handle();
        const double start = NowMs();
        window->StartUpScheduler();
        loadMs = NowMs() - start;
        window->RestoreFromTray();
        vcl::Application::Instance().ProcessMessages();
    }
    ~Window() {
        window.reset();
        vcl::Application::Instance().SetMainForm(nullptr);
    }
    double Click(int button) {
        HWND control = window->Control(button);
        window->SelectJobRow(0);
        vcl::Application::Instance().ProcessMessages();
        const double start = NowMs();
        SendMessageA(control, BM_CLICK, 0, 0);
        UpdateWindow(window->Handle());
        vcl::Application::Instance().ProcessMessages();
        return NowMs() - start;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: jobbench DIR JOBS RUNS [keyed]\n");
        return 2;
    }
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    std::string dir = argv[1];
    if (dir.back() != '\\') dir += '\\';
    const int jobs = std::atoi(argv[2]), runs = std::max(1, std::atoi(argv[3]));
    const bool keyed = argc > 4 && std::string(argv[4]) == "keyed";
    const std::string file = dir + "JOBS.INI", bytes = JobFileBytes(jobs);
    std::printf("file %d %zu\n", jobs, bytes.size());

    struct Figure {
        const char* name;
        bool keyByKey;
        std::function<void(JobList&)> change;
    } figures[] = {
        {"delete-once", false, [](JobList& l) { l.Delete(0); }},
        {"enableall-once", false, [](JobList& l) { l.SetEnabled(0, l.Count(), EnableHow::kToggle); }},
        {"delete-keyed", true, [](JobList& l) { l.Delete(0); }},
        {"enableall-keyed", true, [](JobList& l) { l.SetEnabled(0, l.Count(), EnableHow::kToggle); }},
    };
    for (const Figure& f : figures) {
        if (f.keyByKey && !keyed) continue;
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) times.push_back(ListCall(file, bytes, f.keyByKey, f.change));
        std::printf("%s %d %.1f\n", f.name, jobs, Median(times));
        std::fflush(stdout);
    }
    std::vector<double> bare;
    for (int r = 0; r < runs; ++r) bare.push_back(BareChange(file, bytes));
    std::printf("bare %d %.1f\n", jobs, Median(bare));

    std::vector<double> load, del, all;
    for (int r = 0; r < runs; ++r) {
        PutFile(file, bytes);
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
        Window w(dir);
        load.push_back(w.loadMs);
        del.push_back(w.Click(kDelBut));
        all.push_back(w.Click(kEnableAllBut));
        if (w.window->Jobs().Count() != jobs - 1)
            std::printf("error: %d jobs after the delete\n", w.window->Jobs().Count());
    }
    std::printf("window-load %d %.1f\n", jobs, Median(load));
    std::printf("window-delete %d %.1f\n", jobs, Median(del));
    std::printf("window-enableall %d %.1f\n", jobs, Median(all));
    DeleteFileA(file.c_str());
    DeleteFileA((dir + "AV.INI").c_str());
    return 0;
}
