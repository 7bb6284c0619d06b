// The monitor driver's benchmark host (bench/run-driver). Copied as
// guardmon.exe beside guarddrv.exe, SCANENG.DLL and VIRSIG.DAT (the driver
// posts only to guardmon's window of its own folder), it starts the driver,
// registers a window of guardmon's class, writes FILES files into a new
// folder of C: (one in a hundred a copy of an infected program, the rest
// clean programs of the same size), and takes every detection as guardmon
// does (status byte 3). It prints the time from each infected file's close
// to its event (median, 99th percentile, maximum), the driver's CPU time per
// file, the engine's own CPU time per file for the same files scanned in
// this process (the bare host), the driver's CPU over IDLE idle seconds,
// and a burst of BURST changes (rewrites of the clean files) with the
// events it gave. With the driver's scan trace (AV_DRIVER_SCAN_LOG), it
// prints how many times each file was scanned, whether every file's last
// version was, and the driver's counts.
//   guardmon.exe INFECTED CLEAN FILES IDLE BURST
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_binder.h"
#include "monitor_driver.h"

namespace {

std::map<std::string, double> gClosed;   // path -> close time (s)
std::vector<double> gLatencies;
size_t gEvents = 0;
LARGE_INTEGER gFrequency;

double Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(gFrequency.QuadPart);
}

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == av::kDriverDetectionMessage && lp) {
        av::DetectionBlock* b = reinterpret_cast<av::DetectionBlock*>(lp);
        const double now = Now();
        auto it = gClosed.find(b->object ? b->object : "");
        if (it != gClosed.end()) gLatencies.push_back(now - it->second);
        ++gEvents;
        b->status = av::kDetectionTaken;
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Handles the waiting messages, then waits for more until `seconds` are up
// (Pump(0): the waiting ones only, as guardmon's idle window would at once).
void Pump(double seconds) {
    const double end = Now() + seconds;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (Now() >= end) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

double CpuSeconds(HANDLE process) {
    FILETIME c, e, k, u;
    GetProcessTimes(process, &c, &e, &k, &u);
    auto v = [](const FILETIME& f) { return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7; };
    return v(k) + v(u);
}

// A phase boundary in Unix time, for bench/run-driver's own reading of the
// driver's CPU time from /proc (Wine's process times of another process are
// not the kernel's).
double UnixNow() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return double(t - 116444736000000000ull) / 1e7;
}

void Mark(const char* name) {
    std::printf("mark %s %.3f\n", name, UnixNow());
    std::fflush(stdout);
}

// The driver's scan trace (AV_DRIVER_SCAN_LOG, when set): the files the
// engine scanned, with the last-write time each had then, and the driver's
// counts when its queue last ran empty.
struct Trace {
    std::vector<std::pair<std::string, uint64_t>> scans;
    std::string counts;
    double emptyAt = 0;  // Unix time the queue last ran empty
};

Trace ReadTrace() {
    Trace t;
    char name[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("AV_DRIVER_SCAN_LOG", name, sizeof name);
    if (n == 0 || n >= sizeof name) return t;
    std::ifstream in(name, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "scan\t") == 0) {
            const size_t tab = line.rfind('\t');
            t.scans.emplace_back(line.substr(5, tab - 5), std::strtoull(line.c_str() + tab + 1, nullptr, 16));
        } else if (line.compare(0, 7, "counts\t") == 0) {
            char* rest = nullptr;
            t.emptyAt = std::strtod(line.c_str() + 7, &rest);
            t.counts = rest && *rest == '\t' ? rest + 1 : "";
        }
    }
    return t;
}

// Each phase's waits give up after this many seconds (AV_BENCH_PHASE_LIMIT,
// 600 by default), say so, and the phase's figures are printed as measured.
double gPhaseLimit = 600;

// Pumps until `done` or the phase's time limit (from `since`); false, with
// a line naming the phase and what was waited for, at the limit.
template <class F>
bool WaitInPhase(const char* phase, const char* what, double since, F done) {
    while (!done()) {
        if (Now() - since >= gPhaseLimit) {
            std::printf("%s: time limit of %.0f s reached waiting for %s; the figures below are as measured then\n",
                        phase, gPhaseLimit, what);
            std::fflush(stdout);
            return false;
        }
        Pump(0.5);
    }
    return true;
}

// With the trace: until the driver's queue ran empty after `written` (Unix
// time); Wine's process times of the driver, by which the quiet is judged
// otherwise, can stand still for seconds while it works.
void WaitForEmptyQueue(const char* phase, double written, double since) {
    char name[8];
    if (GetEnvironmentVariableA("AV_DRIVER_SCAN_LOG", name, sizeof name) == 0) return;
    WaitInPhase(phase, "the driver's queue to run empty", since, [&] { return ReadTrace().emptyAt >= written; });
}

uint64_t LastWrite(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return 0;
    return (uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
}

// How many times the engine scanned each of `paths` among the trace's
// scans [from, to), printed as files scanned never, once, more often.
void PrintScanCounts(const char* what, const Trace& t, size_t from, const std::vector<std::string>& paths,
                     bool infected) {
    std::map<std::string, int> count;
    for (size_t i = from; i < t.scans.size(); ++i) ++count[t.scans[i].first];
    size_t never = 0, once = 0, more = 0, files = 0;
    int most = 0;
    std::string example;
    for (size_t i = 0; i < paths.size(); ++i) {
        if ((i % 100 == 50) != infected) continue;
        ++files;
        auto it = count.find(paths[i]);
        const int c = it == count.end() ? 0 : it->second;
        (c == 0 ? never : c == 1 ? once : more)++;
        if (c != 1 && example.empty()) example = paths[i] + " " + std::to_string(c);
        most = std::max(most, c);
    }
    std::printf("%s: %zu %s files scanned 0 times %zu, once %zu, more often %zu (at most %d)%s%s\n", what, files,
                infected ? "infected" : "clean", never, once, more, most, example.empty() ? "" : ", e.g. ",
                example.c_str());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: guardmon.exe INFECTED CLEAN FILES IDLE BURST\n");
        return 2;
    }
    QueryPerformanceFrequency(&gFrequency);
    char limit[32];
    if (GetEnvironmentVariableA("AV_BENCH_PHASE_LIMIT", limit, sizeof limit) > 0 && std::atof(limit) > 0)
        gPhaseLimit = std::atof(limit);
    const std::string infected = ReadAll(argv[1]), clean = ReadAll(argv[2]);
    const int files = std::atoi(argv[3]), idle = std::atoi(argv[4]), burst = std::atoi(argv[5]);
    char dir[MAX_PATH];
    GetModuleFileNameA(nullptr, dir, sizeof dir);
    *std::strrchr(dir, '\\') = 0;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "ZorvGuardmonWindow";
    RegisterClassA(&wc);
    HWND window = CreateWindowA(wc.lpszClassName, "bench", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

    std::string cmd = std::string("\"") + dir + "\\guarddrv.exe\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi) ||
        !av::WaitForMonitorStandin(10000)) {
        std::fprintf(stderr, "the driver did not start\n");
        return 1;
    }
    av::MonitorDriverHandle d;
    av::OpenMonitorDriver(d);
    av::DriverRegister(d, uintptr_t(window));
    av::DriverOptionBlock o;
    o.words[0] = 0xFFFFFFFC;
    o.words[1] = 0xFFFFF3FD;  // every file
    av::DriverSetOptions(d, o);

    // A folder made after the watch began (under Wine only those are seen).
    // A new one: a folder left by an interrupted run was made before the
    // watch began (and Wine's process ids come round again).
    char target[64];
    for (unsigned n = 0;; ++n) {
        std::snprintf(target, sizeof target, "C:\\drivebench%lu.%u", GetCurrentProcessId(), n);
        if (CreateDirectoryA(target, nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS || n == 1000) {
            std::fprintf(stderr, "cannot make a folder %s\n", target);
            return 1;
        }
    }
    std::vector<std::string> paths;
    size_t infectedCount = 0;
    const double cpu0 = CpuSeconds(pi.hProcess);
    const double start = Now();
    Mark("files");
    for (int i = 0; i < files; ++i) {
        const std::string path = std::string(target) + "\\F" + std::to_string(i) + ".COM";
        const bool bad = i % 100 == 50;
        WriteFileBytes(path, bad ? infected : clean);
        if (bad) {
            gClosed[path] = Now();
            ++infectedCount;
        }
        paths.push_back(path);
        if (i % 8 == 0) Pump(0);
    }
    const double filesWritten = UnixNow();
    // Until every infected file is reported and the driver has been idle
    // for 2 s.
    double lastCpu = CpuSeconds(pi.hProcess), quietSince = Now();
    const bool filesDone = WaitInPhase("files", "every infected file's event and 2 quiet seconds", start, [&] {
        const double c = CpuSeconds(pi.hProcess);
        if (c != lastCpu || gEvents < infectedCount) quietSince = Now();
        lastCpu = c;
        return Now() - quietSince >= 2.0;
    });
    if (filesDone) WaitForEmptyQueue("files", filesWritten, start);
    const double cpuFiles = CpuSeconds(pi.hProcess) - cpu0;
    Mark("files-end");
    const double wall = Now() - start;
    std::vector<double> l = gLatencies;
    std::sort(l.begin(), l.end());
    auto at = [&](double q) { return l.empty() ? -1.0 : l[std::min(l.size() - 1, size_t(q * (l.size() - 1) + 0.5))]; };
    std::printf("files %d infected %zu events %zu latency median %.3f s p99 %.3f s max %.3f s\n", files,
                infectedCount, gEvents, at(0.5), at(0.99), l.empty() ? -1.0 : l.back());
    std::printf("driver cpu %.3f s for %d files: %.3f ms a file (wall %.1f s)\n", cpuFiles, files,
                1000 * cpuFiles / files, wall);
    const Trace filesTrace = ReadTrace();
    if (!filesTrace.counts.empty()) {
        PrintScanCounts("files", filesTrace, 0, paths, false);
        PrintScanCounts("files", filesTrace, 0, paths, true);
        std::printf("files: driver counts %s\n", filesTrace.counts.c_str());
        std::printf("files: written in %.1f s; the driver's queue ran empty %.1f s after the last\n",
                    filesWritten - (UnixNow() - (Now() - start)), filesTrace.emptyAt - filesWritten);
    }

    // The bare host: the engine in this process over the same files.
    av::EngineBinding e{};
    AvBuffer* h = nullptr;
    if (av::BindEngineLibrary(e, (std::string(dir) + "\\SCANENG.DLL").c_str()) && e._DllAvInitialize(&h) == 0) {
        e._DllAvDllSetWindowHandle(h, 0, dir);
        const AvU16 words[AV_HOST_FLAG_WORDS] = {1, 0, 0, 0, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20, 0, 0, 0};
        e._DllAvSetFlags(h, words, AV_HOST_FLAG_WORDS);
        e._DllAvDllEnableDisableMessages(h, 0);
        e._DllAvLoadData(h);
        const double c0 = CpuSeconds(GetCurrentProcess());
        for (const std::string& p : paths) e._DllAvScanFile(h, p.c_str(), AV_NO_FILE);
        const double c1 = CpuSeconds(GetCurrentProcess());
        std::printf("bare engine cpu %.3f s: %.3f ms a file\n", c1 - c0, 1000 * (c1 - c0) / files);
    }

    const double idle0 = CpuSeconds(pi.hProcess);
    Mark("idle");
    Pump(idle);
    Mark("idle-end");
    std::printf("idle: driver cpu %.3f s over %d s\n", CpuSeconds(pi.hProcess) - idle0, idle);

    // A burst: rewrites of the clean files, round after round.
    const size_t eventsBefore = gEvents;
    const double b0 = CpuSeconds(pi.hProcess), bStart = Now();
    Mark("burst");
    for (int i = 0; i < burst; ++i) {
        const std::string& p = paths[size_t(i) % paths.size()];
        if (size_t(i) % paths.size() % 100 == 50) continue;
        WriteFileBytes(p, clean);
        if (i % 256 == 0) Pump(0);
    }
    const double burstWritten = UnixNow();
    quietSince = Now();
    lastCpu = CpuSeconds(pi.hProcess);
    const bool burstDone = WaitInPhase("burst", "2 quiet seconds of the driver", bStart, [&] {
        const double c = CpuSeconds(pi.hProcess);
        if (c != lastCpu) quietSince = Now();
        lastCpu = c;
        return Now() - quietSince >= 2.0;
    });
    if (burstDone) WaitForEmptyQueue("burst", burstWritten, bStart);
    Mark("burst-end");
    std::printf("burst of %d changes: driver cpu %.3f s, %.1f s until quiet, %zu events\n", burst,
                CpuSeconds(pi.hProcess) - b0, Now() - bStart, gEvents - eventsBefore);
    const Trace burstTrace = ReadTrace();
    if (!burstTrace.counts.empty()) {
        // Every file's last version scanned: the trace holds its path with
        // the last-write time it has now.
        std::map<std::string, std::vector<uint64_t>> seen;
        for (const auto& sc : burstTrace.scans) seen[sc.first].push_back(sc.second);
        size_t missed = 0;
        std::string example;
        for (size_t i = 0; i < paths.size(); ++i) {
            const auto& v = seen[paths[i]];
            if (std::find(v.begin(), v.end(), LastWrite(paths[i])) != v.end()) continue;
            ++missed;
            if (example.empty()) example = paths[i];
        }
        std::printf("burst: %zu engine scans; files whose last version was not scanned %zu of %zu%s%s\n",
                    burstTrace.scans.size() - filesTrace.scans.size(), missed, paths.size(),
                    example.empty() ? "" : ", e.g. ", example.c_str());
        std::printf("burst: driver counts %s\n", burstTrace.counts.c_str());
        std::printf("burst: written in %.1f s; the driver's queue ran empty %.1f s after the last\n",
                    burstWritten - (UnixNow() - (Now() - bStart)), burstTrace.emptyAt - burstWritten);
    }

    av::DriverRelease(d);
    av::CloseMonitorDriver(d);
    TerminateProcess(pi.hProcess, 0);
    for (const std::string& p : paths) DeleteFileA(p.c_str());
    RemoveDirectoryA(target);
    return gEvents >= infectedCount ? 0 : 1;
}
