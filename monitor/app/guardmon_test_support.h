// What guardmon's Windows tests share: the test program's folder, a file's
// bytes, and the monitor driver seen through its pipe (its state by its test
// code, the process that serves it).
#pragma once

#include <windows.h>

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
