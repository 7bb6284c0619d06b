// Talking to the monitor driver "\\.\TARVIN32" (Windows only).
//
// OpenMonitorDriver opens the device as the driver expects (CreateFile with
// no access rights, no sharing, OPEN_EXISTING). The device does not exist on
// current Windows; the interface then connects to the stand-in of
// monitor/guarddrv (monitor_standin.exe) on its named pipe, when one runs,
// and carries every request there. When neither is there the open fails and
// every request fails as with an absent driver: callers see a status of 0.
//
// A handle is used by one thread at a time. guardmon keeps its handle open
// from DriverRegister to DriverRelease; other programs open a handle for one
// request (PauseMonitor, procstop's release).
#pragma once

#include <cstdint>

#include "monitor_driver_blocks.h"
#include "standin_protocol.h"

namespace av {

struct MonitorDriverHandle {
    void* handle = nullptr;  // HANDLE of the device or the pipe; null when closed
    bool standin = false;    // requests go to the stand-in's pipe
};

// True when the device or a stand-in was opened.
bool OpenMonitorDriver(MonitorDriverHandle& driver);
void CloseMonitorDriver(MonitorDriverHandle& driver);
inline bool IsMonitorDriverOpen(const MonitorDriverHandle& d) { return d.handle != nullptr; }

// One DeviceIoControl: the code, an input buffer (which code 8 has filled on
// return), an output buffer. True when the request was handled; *returned
// gets the output byte count. False on a closed handle.
bool MonitorDriverControl(MonitorDriverHandle& driver, uint32_t code, void* input, uint32_t inputSize,
                          void* output, uint32_t outputSize, uint32_t* returned);

// The requests; each returns the driver's status (1 success), 0 when the
// request failed or no driver is open.
uint32_t DriverRegister(MonitorDriverHandle& driver, uintptr_t window,
                        uint32_t message = kDriverDetectionMessage);
// With `withStatus` false no output buffer is passed (as procstop sends it);
// the result is then 1 when the request was handled.
uint32_t DriverRelease(MonitorDriverHandle& driver, bool withStatus = true);
// Pauses are counted for the driver as a whole, whoever sends them: each
// pause raises the count, each resume lowers it (never below 0), and
// detections are reported only at 0. Every caller pairs its pauses with
// resumes (the desktop around its scans, guardmon around each action and
// for its switch).
uint32_t DriverResume(MonitorDriverHandle& driver);
uint32_t DriverPause(MonitorDriverHandle& driver);
uint32_t DriverSetOptions(MonitorDriverHandle& driver, const DriverOptionBlock& options);
uint32_t DriverGetVersions(MonitorDriverHandle& driver, DriverVersionBlock& versions);

// Stand-in only (tests): its state, a detection to deliver, its end. Each
// false when no stand-in is open on the handle.
bool StandinQuery(MonitorDriverHandle& driver, StandinStatus& status);
bool StandinInject(MonitorDriverHandle& driver, const InjectRequest& request, uint32_t* result);
bool StandinStopServer(MonitorDriverHandle& driver);

// The pipe name the interface uses: the environment variable
// AV_MONITOR_STANDIN_PIPE when set, else "\\.\pipe\TARVIN32-<session id>"
// (one driver per user session).
void StandinPipeName(char* out, unsigned size);

// Waits until a stand-in answers on its pipe; false after `timeoutMs`.
bool WaitForMonitorStandin(unsigned timeoutMs);

}  // namespace av
