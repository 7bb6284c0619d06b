// What guardmon's Windows tests share: the test program's folder, a file's
// bytes, and the monitor driver seen through its pipe (its state by its test
// code, the process that serves it).
#pragma once

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "monitor_driver.h"

namespace guardmon_test {

// The folder of the running test program, with its trailing backslash.
inline std::string ProgramDir() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p = path;
    return p.substr(0, p.rfind('\\') + 1);
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes `dir` (with its trailing backslash) afresh as a copy of the build's
// run folder: its programs, libraries and data, and its settings as the
// build writes them from the source tree. Returns what went wrong, or "".
inline std::string CopyRunFolder(const std::string& dir) {
    std::system(("rmdir /s /q \"" + dir + "\" >nul 2>nul").c_str());
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string run = ProgramDir() + "..\\run\\";
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((run + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return "no run folder at " + run;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = found.cFileName;
        if (name == "AV.INI") continue;
        CopyFileA((run + name).c_str(), (dir + name).c_str(), FALSE);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    char source[MAX_PATH] = {};
    if (GetEnvironmentVariableA("AV_SOURCE_DIR", source, sizeof source) == 0) return "AV_SOURCE_DIR is not set";
    const std::string ini = std::string("Z:") + source + "\\data\\run\\AV.INI";
    if (!CopyFileA(ini.c_str(), (dir + "AV.INI").c_str(), FALSE)) return "cannot copy " + ini;
    return "";
}

// The driver's state (its test code), through a connection of its own.
inline av::StandinStatus QueryDriver() {
    av::StandinStatus s;
    av::MonitorDriverHandle d;
    if (av::OpenMonitorDriver(d)) {
        av::StandinQuery(d, s);
        av::CloseMonitorDriver(d);
    }
    return s;
}

// The driver's process id, 0 when none serves the pipe.
inline DWORD DriverPid() {
    av::MonitorDriverHandle d;
    ULONG pid = 0;
    if (av::OpenMonitorDriver(d)) {
        GetNamedPipeServerProcessId(static_cast<HANDLE>(d.handle), &pid);
        av::CloseMonitorDriver(d);
    }
    return pid;
}

// Ends the driver that serves the pipe, if any, and waits for its end.
inline void KillDriver(DWORD waitMs) {
    const DWORD pid = DriverPid();
    if (!pid) return;
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!p) return;
    TerminateProcess(p, 9);
    WaitForSingleObject(p, waitMs);
    CloseHandle(p);
}

}  // namespace guardmon_test
