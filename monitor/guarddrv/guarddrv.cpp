// guarddrv: the monitor driver "\\.\TARVIN32" as a program, serving its
// control codes over a named pipe so that several processes share one
// "driver" (see monitor/driver/standin_protocol.h), and a small client of
// the same interface for tests and scripts.
//
// Built without AV_INSTALLED_DRIVER it is monitor_standin.exe, the tests'
// stand-in, which delivers injected detections. Built with it, it is the
// installation's monitor driver, guarddrv.exe: started without arguments (or with "serve") it serves the
// pipe, watches the drives that guardmon's options select and delivers the
// infections it finds itself (guarddrv_watch_win32.h). It refuses the test
// codes unless AV_DRIVER_TEST_CODES is 1, takes a registration only from
// guardmon of its own folder (the same program file, however its path is
// spelt) for a window of that process, posts only to that window, drops a
// registration whose window is gone, and ends after 30 s without a
// registration or a pause. The test stand-in takes any window.
//
//   monitor_standin serve [LIFETIME_SECONDS]   serve until stopped (or the
//                                              lifetime, 600 s by default, ends)
//   monitor_standin pause [HOLD_MS] | resume | release | release-bare | versions
//   monitor_standin options W0 W1 W2            DriverSetOptions
//   monitor_standin inject TYPE FLAGS NAME OBJECT [WAIT_MS]
//                                              deliver a detection ("-" NAME: none)
//   monitor_standin query                       print the stand-in's state
//   monitor_standin stop
//
// A client command's exit code is the driver's status (the inject result for
// inject), or 255 when no driver could be opened or the request failed. The
// server exits with 0 when stopped, 2 when its lifetime ends, 3 when another
// stand-in serves the pipe already (4: the installed driver cannot load its
// engine). The pipe is "\\.\pipe\TARVIN32-<session id>", or the name in
// AV_MONITOR_STANDIN_PIPE; it takes local clients of the user and SYSTEM only.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <cwchar>

#include <sddl.h>

#include "monitor_driver.h"
#include "guarddrv_state.h"
#include "standin_pipe_win32.h"
#ifdef AV_INSTALLED_DRIVER
#include "guarddrv_watch_win32.h"
#endif

namespace {

using namespace av;

constexpr DWORD kPipeBuffer = 4096;
constexpr DWORD kDefaultLifetimeSeconds = 600;
constexpr DWORD kTakenPollMs = 20;
constexpr int kClientFailed = 255;

#ifdef AV_INSTALLED_DRIVER
constexpr bool kInstalled = true;
#else
constexpr bool kInstalled = false;
#endif
// Housekeeping waits on the processes that hold pauses and on the registered
// window's process; it looks anyway this often while a window is registered
// (a window can go while its process lives on), and once a second while
// nothing is registered (the end after a while of idleness) or when a
// pausing process cannot be waited on.
constexpr DWORD kHousekeepingMs = 1000;
constexpr DWORD kRegisteredCheckMs = 10000;
constexpr DWORD kIdleEndMs = 30000;
constexpr const char* kMonitorClass = "ZorvGuardmonWindow";

CRITICAL_SECTION gLock;
MonitorStandinState gState;
LONG gNextClient = 0;
char gProgramDir[MAX_PATH];
HANDLE gHousekeepingWake = nullptr;  // a request changed the pauses or the registration

// Writes a DetectionBlock and its texts into the registered window's process,
// posts its address, and waits for the monitor to mark it taken.
uint32_t Deliver(const MonitorStandinState::Delivery& d) {
    HWND window = reinterpret_cast<HWND>(d.window);
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(window, &pid) || pid == 0) return kInjectNotDelivered;
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return kInjectNotDelivered;

    const InjectRequest& r = d.request;
    size_t nameAt = sizeof(DetectionBlock);
    size_t objectAt = nameAt + r.name.size() + 1;
    std::vector<uint8_t> image(objectAt + r.object.size() + 1, 0);
    uint8_t* remote = static_cast<uint8_t*>(
        VirtualAllocEx(process, nullptr, image.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote) {
        CloseHandle(process);
        return kInjectNotDelivered;
    }
    // The block is an in-memory record of the monitor's process (same
    // bitness as this program), not a file format.
    DetectionBlock block;
    block.status = kDetectionPending;
    block.virusName = r.hasName ? reinterpret_cast<const char*>(remote + nameAt) : nullptr;
    block.object = reinterpret_cast<const char*>(remote + objectAt);
    block.type = r.type;
    block.flags = r.flags;
    std::memcpy(image.data(), &block, sizeof block);
    std::memcpy(image.data() + nameAt, r.name.data(), r.name.size());
    std::memcpy(image.data() + objectAt, r.object.data(), r.object.size());

    uint32_t result = kInjectNotDelivered;
    if (WriteProcessMemory(process, remote, image.data(), image.size(), nullptr) &&
        PostMessageA(window, d.message, 0, reinterpret_cast<LPARAM>(remote))) {
        EnterCriticalSection(&gLock);
        gState.DeliveryPosted();
        LeaveCriticalSection(&gLock);
        result = kInjectNotTaken;
        DWORD start = GetTickCount();
        for (;;) {
            uint8_t status = 0;
            if (ReadProcessMemory(process, remote, &status, 1, nullptr) &&
                (status == kDetectionTaken || status == kDetectionBusy)) {
                result = status == kDetectionTaken ? kInjectTaken : kInjectBusy;
                break;
            }
            const DWORD waited = GetTickCount() - start;
            if (waited >= r.waitMs) break;
            // A monitor that answers at once is seen at once; a slow one
            // is looked at less often.
            Sleep(waited < kTakenPollMs * 5 ? 1 : kTakenPollMs);
        }
    }
    // Memory the monitor may still read (not taken) is left to it.
    if (result != kInjectNotTaken) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return result;
}

bool SendReply(HANDLE pipe, const StandinReply& reply) {
    uint8_t replyHeader[kStandinHeaderSize];
    EncodeReplyHeader(reply, replyHeader);
    std::vector<uint8_t> out(replyHeader, replyHeader + sizeof replyHeader);
    out.insert(out.end(), reply.output.begin(), reply.output.end());
    out.insert(out.end(), reply.inputBack.begin(), reply.inputBack.end());
    return StandinPipeWrite(pipe, out.data(), DWORD(out.size())) != FALSE;
}

#ifdef AV_INSTALLED_DRIVER
// The file a path leads to: its volume and index (0, 0 when it cannot be
// opened). Two spellings of one file (short or long names, case, another
// drive mapping) give the same.
std::pair<DWORD, uint64_t> FileId(const wchar_t* path) {
    HANDLE f = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {0, 0};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(f, &info) != FALSE;
    CloseHandle(f);
    if (!ok) return {0, 0};
    return {info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// True when the process runs the guardmon.exe of this program's folder,
// judged by the file itself, not by the spelling of its path.
bool IsOwnMonitorProcess(DWORD pid) {
    if (!pid) return false;
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!p) return false;
    wchar_t image[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    const bool ok = QueryFullProcessImageNameW(p, 0, image, &size) != FALSE;
    CloseHandle(p);
    if (!ok) return false;
    wchar_t own[MAX_PATH * 2] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, gProgramDir, -1, own, MAX_PATH);
    if (n <= 0) return false;
    wcscat(own, L"guardmon.exe");
    const std::pair<DWORD, uint64_t> running = FileId(image), expected = FileId(own);
    return expected.second != 0 && running == expected;
}

// A registration is taken from guardmon of this folder only, for a window
// of its own.
bool RegistrationAllowed(const StandinRequest& req) {
    uintptr_t window = 0;
    uint32_t message = 0;
    if (!DecodeDriverRegisterBlock(req.input.data(), req.input.size(), &window, &message)) return true;  // refused anyway
    DWORD owner = 0;
    if (!GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &owner) || owner != req.clientProcess) return false;
    return IsOwnMonitorProcess(req.clientProcess);
}
#endif

DWORD WINAPI ServeClient(LPVOID param) {
    HANDLE pipe = static_cast<HANDLE>(param);
    int client = int(InterlockedIncrement(&gNextClient));
    ULONG clientProcess = 0;
    if (!GetNamedPipeClientProcessId(pipe, &clientProcess)) clientProcess = 0;
    for (;;) {
        uint8_t header[kStandinHeaderSize];
        StandinRequest req;
        uint32_t inSize = 0;
        if (!StandinPipeRead(pipe, header, sizeof header) ||
            !DecodeRequestHeader(header, &req.code, &inSize, &req.outSize))
            break;
        req.input.resize(inSize);
        if (inSize && !StandinPipeRead(pipe, req.input.data(), inSize)) break;
        req.clientProcess = uint32_t(clientProcess);

        MonitorStandinState::Delivery delivery;
#ifdef AV_INSTALLED_DRIVER
        if (req.code == kCodeDriverRegister && !RegistrationAllowed(req)) {
            // Another program's window would silence the monitor: refused,
            // and the monitor's registration stays.
            DriverLog("a registration from process %lu refused: it is not guardmon of this folder",
                      static_cast<unsigned long>(req.clientProcess));
            StandinReply refused;
            refused.handled = true;
            if (req.outSize >= 4) refused.output.assign(4, 0);
            if (!SendReply(pipe, refused)) break;
            continue;
        }
#endif
        EnterCriticalSection(&gLock);
        StandinReply reply = gState.Handle(client, req, &delivery);
        bool stop = gState.stopRequested();
        const DriverOptionBlock options = gState.status().options;
        LeaveCriticalSection(&gLock);
        SetEvent(gHousekeepingWake);
#ifdef AV_INSTALLED_DRIVER
        if (req.code == kCodeDriverSetOptions && reply.handled) {
            DriverWatchSetOptions(options);  // returns once the watches are open
            EnterCriticalSection(&gLock);
            gState.OptionsApplied();
            LeaveCriticalSection(&gLock);
        }
        DriverWatchWake();
#else
        (void)options;
#endif
        if (delivery.wanted) {
            uint32_t result = Deliver(delivery);
            if (req.outSize >= 4) {
                reply.output.resize(4);
                std::memcpy(reply.output.data(), &result, 4);  // x86: little-endian
            }
        }
        if (!SendReply(pipe, reply)) break;
        if (stop) {
            FlushFileBuffers(pipe);
#ifdef AV_INSTALLED_DRIVER
            DriverWatchCleanEnd();
#endif
            ExitProcess(0);
        }
    }
    EnterCriticalSection(&gLock);
    gState.ClientClosed(client);
    LeaveCriticalSection(&gLock);
    SetEvent(gHousekeepingWake);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    return 0;
}

// The pipe's DACL: the session's user and SYSTEM only. Null (the default
// DACL) when the user's SID cannot be read.
SECURITY_ATTRIBUTES* PipeSecurity() {
    static SECURITY_ATTRIBUTES sa;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    uint8_t buffer[256];
    DWORD size = 0;
    char* sid = nullptr;
    const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
                    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
    CloseHandle(token);
    if (!ok) return nullptr;
    const std::string sddl = std::string("D:P(A;;GA;;;SY)(A;;GA;;;") + sid + ")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = sd;  // kept for the life of the process
    sa.bInheritHandle = FALSE;
    return &sa;
}

bool ProcessAlive(DWORD pid) {
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool alive = WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
    CloseHandle(p);
    return alive;
}

// Waits until a request came, a process that holds a pause or owns the
// registered window ended, or the time to look anyway is up.
void WaitForHousekeeping() {
    EnterCriticalSection(&gLock);
    const std::vector<uint32_t> pausing = gState.PausingProcesses();
    const HWND window = reinterpret_cast<HWND>(gState.status().window);
    const bool registered = gState.status().registered != 0;
    LeaveCriticalSection(&gLock);
    std::vector<HANDLE> waits{gHousekeepingWake};
    bool poll = !registered;
    std::vector<uint32_t> pids = pausing;
    DWORD owner = 0;
    if (registered && GetWindowThreadProcessId(window, &owner) && owner) pids.push_back(owner);
    else if (registered) poll = true;
    for (uint32_t pid : pids) {
        HANDLE p = pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
        if (p && waits.size() < MAXIMUM_WAIT_OBJECTS) waits.push_back(p);
        else {
            if (p) CloseHandle(p);
            poll = poll || pid != 0;
        }
    }
    WaitForMultipleObjects(DWORD(waits.size()), waits.data(), FALSE, poll ? kHousekeepingMs : kRegisteredCheckMs);
    for (size_t i = 1; i < waits.size(); ++i) CloseHandle(waits[i]);
}

// Drops the pauses of ended processes and, in the installed driver, a
// registration whose window is gone; ends the installed driver after a
// while with neither a registration nor a pause.
DWORD WINAPI Housekeeping(LPVOID) {
    DWORD idleSince = GetTickCount();
    for (;;) {
        WaitForHousekeeping();
        EnterCriticalSection(&gLock);
        const std::vector<uint32_t> pausing = gState.PausingProcesses();
        const HWND window = reinterpret_cast<HWND>(gState.status().window);
        const bool registered = gState.status().registered != 0;
        LeaveCriticalSection(&gLock);
        bool changed = false;
        for (uint32_t pid : pausing) {
            if (pid == 0 || ProcessAlive(pid)) continue;
            EnterCriticalSection(&gLock);
            gState.ProcessEnded(pid);
            LeaveCriticalSection(&gLock);
            changed = true;
        }
        if (kInstalled && registered && !IsWindow(window)) {
            EnterCriticalSection(&gLock);
            if (reinterpret_cast<HWND>(gState.status().window) == window) gState.DropRegistration();
            LeaveCriticalSection(&gLock);
        }
#ifdef AV_INSTALLED_DRIVER
        if (changed) DriverWatchWake();
        EnterCriticalSection(&gLock);
        const bool idle = !gState.status().registered && !gState.status().paused;
        LeaveCriticalSection(&gLock);
        if (!idle) idleSince = GetTickCount();
        else if (GetTickCount() - idleSince >= kIdleEndMs) {
            DriverLog("no registration and no pause for 30 s: ending");
            DriverWatchCleanEnd();
            ExitProcess(0);
        }
#else
        (void)changed;
        (void)idleSince;
#endif
    }
}

#ifdef AV_INSTALLED_DRIVER
// guardmon's window of this program's folder: the driver posts to no other.
bool IsOwnMonitorWindow(HWND window) {
    char cls[64] = {};
    if (!IsWindow(window) || !GetClassNameA(window, cls, sizeof cls) || lstrcmpiA(cls, kMonitorClass) != 0)
        return false;
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(window, &pid) || !pid) return false;
    return IsOwnMonitorProcess(pid);
}

bool WatchDeliverable() {
    EnterCriticalSection(&gLock);
    const bool ok = gState.status().registered && !gState.status().paused;
    LeaveCriticalSection(&gLock);
    return ok;
}

uint32_t WatchDeliver(const InjectRequest& detection) {
    MonitorStandinState::Delivery d;
    EnterCriticalSection(&gLock);
    const bool ok = gState.status().registered && !gState.status().paused;
    d.window = uintptr_t(gState.status().window);
    d.message = gState.status().message;
    LeaveCriticalSection(&gLock);
    if (!ok) return kInjectNotDelivered;
    if (!IsOwnMonitorWindow(reinterpret_cast<HWND>(d.window))) {
        DriverLog("the registered window is not guardmon's of this folder: registration dropped");
        EnterCriticalSection(&gLock);
        if (uintptr_t(gState.status().window) == d.window) gState.DropRegistration();
        LeaveCriticalSection(&gLock);
        return kInjectNotDelivered;
    }
    d.wanted = true;
    d.request = detection;
    return Deliver(d);
}
#endif

#ifdef AV_INSTALLED_DRIVER
void WatchVersionsChanged(const DriverVersionBlock& versions) {
    EnterCriticalSection(&gLock);
    gState.SetVersions(versions);
    LeaveCriticalSection(&gLock);
}
#endif

DWORD WINAPI EndOfLife(LPVOID param) {
    Sleep(DWORD(reinterpret_cast<uintptr_t>(param)) * 1000);
    ExitProcess(2);
}

int Serve(DWORD lifetimeSeconds) {
    InitializeCriticalSection(&gLock);
    char name[MAX_PATH];
    StandinPipeName(name, sizeof name);
    // One server per pipe name: a named mutex guards it (the first-instance
    // flag of CreateNamedPipe is not honoured everywhere).
    std::string guard = std::string("AvMonitorStandin-") + name;
    for (char& c : guard)
        if (c == '\\') c = '_';
    HANDLE mutex = CreateMutexA(nullptr, TRUE, guard.c_str());
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 3;
    if (lifetimeSeconds) {
        HANDLE life =
            CreateThread(nullptr, 0, EndOfLife, reinterpret_cast<LPVOID>(uintptr_t(lifetimeSeconds)), 0, nullptr);
        if (life) CloseHandle(life);
    }
#ifdef AV_INSTALLED_DRIVER
    char testCodes[8] = {};
    GetEnvironmentVariableA("AV_DRIVER_TEST_CODES", testCodes, sizeof testCodes);
    gState.AllowTestCodes(std::strcmp(testCodes, "1") == 0);
    gState.CountOptionsWhenApplied(true);
    DriverWatchHooks hooks;
    hooks.deliverable = WatchDeliverable;
    hooks.deliver = WatchDeliver;
    hooks.versionsChanged = WatchVersionsChanged;
    DriverVersionBlock versions;
    if (!StartDriverWatch(gProgramDir, hooks, &versions)) return 4;
    gState.SetVersions(versions);
    DriverLog("serving %s", name);
#endif
    gHousekeepingWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE housekeeping = CreateThread(nullptr, 0, Housekeeping, nullptr, 0, nullptr);
    if (housekeeping) CloseHandle(housekeeping);
    SECURITY_ATTRIBUTES* security = PipeSecurity();
    bool first = true;
    for (;;) {
        DWORD mode = PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        HANDLE pipe = CreateNamedPipeA(name, mode,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                       PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, security);
        if (pipe == INVALID_HANDLE_VALUE) {
            if (first) return 3;
            Sleep(100);
            continue;
        }
        first = false;
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        HANDLE t = CreateThread(nullptr, 0, ServeClient, pipe, 0, nullptr);
        if (t) CloseHandle(t);
        else CloseHandle(pipe);
    }
}

int Client(int argc, char** argv) {
    std::string cmd = argv[1];
    MonitorDriverHandle d;
    if (!OpenMonitorDriver(d)) return kClientFailed;
    int rc = kClientFailed;
    if (cmd == "pause") {
        rc = int(DriverPause(d));
        // A pause is held by its sender's process: a holder that stays a
        // while (pause MS) keeps it in force that long.
        if (argc == 3) Sleep(DWORD(std::atoi(argv[2])));
    } else if (cmd == "resume") {
        rc = int(DriverResume(d));
    } else if (cmd == "release") {
        rc = int(DriverRelease(d));
    } else if (cmd == "release-bare") {
        rc = int(DriverRelease(d, false));
    } else if (cmd == "versions") {
        DriverVersionBlock v;
        rc = int(DriverGetVersions(d, v));
        std::printf("format=%u engine=%u data=%u\n", v.format, v.engineVersion, v.dataVersion);
    } else if (cmd == "options" && argc == 5) {
        DriverOptionBlock o;
        for (int i = 0; i < 3; ++i) o.words[i] = uint32_t(std::strtoul(argv[2 + i], nullptr, 0));
        rc = int(DriverSetOptions(d, o));
    } else if (cmd == "inject" && (argc == 6 || argc == 7)) {
        InjectRequest r;
        r.type = uint16_t(std::atoi(argv[2]));
        r.flags = uint8_t(std::atoi(argv[3]));
        r.hasName = std::strcmp(argv[4], "-") != 0;
        if (r.hasName) r.name = argv[4];
        r.object = argv[5];
        r.waitMs = argc == 7 ? uint32_t(std::atoi(argv[6])) : 10000;
        uint32_t result = 0;
        if (StandinInject(d, r, &result)) rc = int(result);
    } else if (cmd == "query") {
        StandinStatus s;
        if (StandinQuery(d, s)) {
            std::printf("registered=%u window=%llx message=%x paused=%u registrations=%u releases=%u "
                        "pauses=%u resumes=%u options=%u posted=%u\n",
                        s.registered, (unsigned long long)s.window, s.message, s.paused, s.registrations,
                        s.releases, s.pauses, s.resumes, s.optionsSet, s.detectionsPosted);
            rc = 0;
        }
    } else if (cmd == "stop") {
        rc = StandinStopServer(d) ? 0 : kClientFailed;
    }
    CloseMonitorDriver(d);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 && !kInstalled) {
        std::fprintf(stderr, "usage: monitor_standin serve [SECONDS] | pause [HOLD_MS] | resume | release | "
                             "release-bare | versions | options W0 W1 W2 | inject TYPE FLAGS NAME OBJECT "
                             "[WAIT_MS] | query | stop\n");
        return 1;
    }
    GetModuleFileNameA(nullptr, gProgramDir, sizeof gProgramDir);
    if (char* slash = std::strrchr(gProgramDir, '\\')) slash[1] = '\0';
    if (kInstalled && argc < 2) return Serve(0);
    if (std::strcmp(argv[1], "serve") == 0)
        return Serve(argc > 2 ? DWORD(std::atoi(argv[2])) : kInstalled ? 0 : kDefaultLifetimeSeconds);
    return Client(argc, argv);
}
