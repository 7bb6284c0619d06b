#include "guarddrv_watch_win32.h"

#include <windows.h>
#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_binder.h"
#include "guarddrv_rules.h"

namespace av {

namespace {

// A file is scanned once nothing has changed it for this long and a read
// open that denies writers succeeds.
constexpr uint32_t kQuietMs = 400;
// A file still held by its writer is tried again after this long.
constexpr uint32_t kHeldRetryMs = 300;
constexpr size_t kQueueCapacity = 50000;
constexpr size_t kScannedCapacity = 200000;
constexpr DWORD kDefaultWatchBuffer = 64 * 1024;
// After a completion that brought changes, the watch waits this long
// before it asks for more: the changes that come meanwhile are kept by the
// system and arrive together, so a busy folder costs a completion (and a
// new request) per this time rather than one per change or two.
constexpr DWORD kGatherMs = 10;
// An overflow walk takes files written since the watch's last event, less
// this margin for the clocks of file systems that round their times.
constexpr uint64_t kWalkMarginTicks = 3ull * 10000000ull;  // 3 s in 100-ns units
constexpr size_t kHeadBytes = 8;
// The option words of the driver's engine: those of the monitor, with no
// action before or after a cure (detection only).
constexpr AvU16 kEngineWords[AV_HOST_FLAG_WORDS] = {1, 0, 0, 0, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20, 0, 0, 0};
constexpr AvU16 kTotalsFilesInfected = 17;
constexpr AvU16 kFlagsNoCure = 0x0003;
constexpr ULONG_PTR kControlKey = 1;
constexpr AvU16 kTotalsBootInfected = 33;
// The driver's hidden window: it receives the system's device messages.
// Its title holds none of the words by which procstop finds the suite's
// windows.
constexpr const char* kWindowClass = "GuardDrvDevices";
constexpr const char* kWindowTitle = "Device watch";

struct Watch {
    OVERLAPPED overlapped{};  // first: a completion's OVERLAPPED is the watch
    HANDLE directory = INVALID_HANDLE_VALUE;
    int drive = 0;            // 0 = A:
    std::string root;         // "C:\\"
    std::vector<DWORD> buffer;
    uint64_t lastEvent = 0;   // FILETIME of the last completion
    bool closing = false;
    HDEVNOTIFY notify = nullptr;  // DBT_DEVICEQUERYREMOVE for its volume
};

std::string gDir;
DriverWatchHooks gHooks;
EngineBinding gEngine;
AvBuffer* gHandle = nullptr;
HANDLE gPort = nullptr;
HANDLE gWake = nullptr;
HANDLE gWatchesUpdated = nullptr;
constexpr DWORD kOptionsWaitMs = 5000;
CRITICAL_SECTION gQueueLock;  // the queue, the options and the watches
CRITICAL_SECTION gLogLock;
ChangeQueue gQueue(kQueueCapacity);
ScannedFiles gScanned(kScannedCapacity);
DriverOptionBlock gOptions;
bool gOptionsSet = false;
Watch* gWatches[26] = {};
uint32_t gSkipDrives = 0;
uint32_t gBootPending = 0;     // drives whose boot sector is to be scanned
uint32_t gBootUnreadable = 0;  // drives whose boot sector could not be read (logged once)
uint32_t gClosedForRemoval = 0;  // drives let go for an eject
HWND gWindow = nullptr;
// The time the last run wrote into its state file when it did not end
// cleanly; 0 after a clean end or on the first run.
uint64_t gCrashSince = 0;
constexpr const char* kStateFile = "GUARDDRV.STA";
constexpr DWORD kStateEveryMs = 3000;
// The driver's own files in its folder: its log, its state, its copies of
// the engine. It never queues them (its own writes would keep it busy).
constexpr const char* kOwnPrefix = "GUARDDRV.";
constexpr const char* kOwnProgram = "GUARDDRV.EXE";
// A detection the monitor could not take because it is handling the same
// event (its prompt or result box is open) is tried again after this long.
constexpr uint32_t kBusyRetryMs = 1000;
constexpr size_t kAgainCapacity = 1000;
// The installation's engine and data are looked at this often after a
// change in the driver's folder (and always this often when the folder
// cannot be watched); a change is loaded once the files have stayed the
// same for one more look.
constexpr DWORD kEngineCheckMs = 2000;
HANDLE gFolderChange = INVALID_HANDLE_VALUE;  // a change in the driver's folder
bool gEngineLooking = true;  // looks are due: a change was seen, not yet settled
std::string gOwnDir;    // the driver's folder, long form, upper case, ending in '\\'
std::string gOwnTrace;  // the scan trace's path, long form, upper case
// The time before which every change seen has been handled (kept for the
// state file, also at an end with files still queued).
uint64_t gDoneThrough = 0;
bool gScanning = false;  // the scanner holds files taken out of the queue
DWORD gWatchBuffer = kDefaultWatchBuffer;

uint64_t Now64();

// What the driver did, counted for the benchmark (bench/run-driver).
struct Counts {
    std::atomic<uint64_t> completions{0};  // watch completions
    std::atomic<uint64_t> notices{0};      // changes of files among them
    std::atomic<uint64_t> overflows{0};    // completions with no room for their changes
    std::atomic<uint64_t> queueFull{0};    // changes not queued: the queue was full
    std::atomic<uint64_t> walked{0};       // files queued by walks
    std::atomic<uint64_t> checked{0};      // files taken from the queue to scan
    std::atomic<uint64_t> unchanged{0};    // of those, unchanged since their last scan
    std::atomic<uint64_t> scanned{0};      // of those, scanned by the engine
    std::atomic<uint64_t> retried{0};      // held by a writer (or undeliverable): later
};
Counts gCounts;
// The scan trace (AV_DRIVER_SCAN_LOG names its file; off unless set): a
// line for each file the engine scanned (path, last-write time) and a line
// of the counts whenever the queue runs empty (with the Unix time). Kept by
// the scanner thread, written out when the queue runs empty or the buffer
// grows large.
FILE* gTrace = nullptr;
std::string gTraceBuffer;

void TraceScan(const std::string& path, uint64_t lastWrite) {
    if (!gTrace) return;
    char t[24];
    std::snprintf(t, sizeof t, "\t%016llx\n", static_cast<unsigned long long>(lastWrite));
    gTraceBuffer += "scan\t";
    gTraceBuffer += path;
    gTraceBuffer += t;
    if (gTraceBuffer.size() >= 256 * 1024) {
        std::fwrite(gTraceBuffer.data(), 1, gTraceBuffer.size(), gTrace);
        gTraceBuffer.clear();
    }
}

void TraceIdle() {
    if (!gTrace) return;
    const Counts& c = gCounts;
    char line[512];
    std::snprintf(line, sizeof line,
                  "counts\t%.3f\tcompletions %llu notices %llu overflows %llu queue-full %llu walked %llu checked %llu "
                  "unchanged %llu scanned %llu retried %llu\n",
                  double(Now64() - 116444736000000000ull) / 1e7,  // since 1970
                  static_cast<unsigned long long>(c.completions), static_cast<unsigned long long>(c.notices),
                  static_cast<unsigned long long>(c.overflows), static_cast<unsigned long long>(c.queueFull),
                  static_cast<unsigned long long>(c.walked), static_cast<unsigned long long>(c.checked),
                  static_cast<unsigned long long>(c.unchanged), static_cast<unsigned long long>(c.scanned),
                  static_cast<unsigned long long>(c.retried));
    gTraceBuffer += line;
    std::fwrite(gTraceBuffer.data(), 1, gTraceBuffer.size(), gTrace);
    std::fflush(gTrace);
    gTraceBuffer.clear();
}

uint64_t Now64() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint64_t Time64(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

std::string Upper(std::string text) {
    CharUpperBuffA(text.empty() ? nullptr : &text[0], DWORD(text.size()));
    return text;
}

// A path in its long form (as the watch reports it), upper case.
std::string LongUpper(const std::string& path) {
    char buffer[MAX_PATH * 2];
    const DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    return Upper(n > 0 && n < sizeof buffer ? std::string(buffer, n) : path);
}

// The driver's own files: never queued, never scanned.
bool IsOwnFile(const std::string& path) {
    const std::string upper = Upper(path);
    if (!gOwnTrace.empty() && upper == gOwnTrace) return true;
    if (upper.size() <= gOwnDir.size() || upper.compare(0, gOwnDir.size(), gOwnDir) != 0) return false;
    const std::string base = upper.substr(gOwnDir.size());
    return base.compare(0, std::strlen(kOwnPrefix), kOwnPrefix) == 0 && base != kOwnProgram &&
           base.find('\\') == std::string::npos;
}

// Queues a changed file (the queue lock held by the caller); false when the
// queue is full.
bool gChangesSeen = false;  // since the scanner last found the queue empty
// Set when a change was queued into an empty queue: the scanner then waits
// for no time and is woken; otherwise it wakes by itself when the first
// waiting file is due (a later change is never due sooner).
bool gWakeScanner = false;

bool QueueLocked(const std::string& path) {
    gChangesSeen = true;
    if (gQueue.size() == 0) gWakeScanner = true;
    return gQueue.Add(path, GetTickCount());
}

std::string Narrow(const WCHAR* text, int length, bool* lossy) {
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, &usedDefault);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text, length, &out[0], n, nullptr, &usedDefault);
    *lossy = usedDefault != FALSE;
    return out;
}

std::wstring WidePath(const std::string& path) {
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), int(path.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), int(path.size()), &out[0], n);
    return out;
}

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// Written files the engine cannot open by any name (no ANSI form, no short
// name): the monitor is told of each, by its name in UTF-8.
std::vector<std::string> gUnscannable;
constexpr size_t kUnscannableCapacity = 1000;
bool gNoShortNames = false;  // AV_DRIVER_NO_SHORT_NAMES=1: as on a volume without short names

void NoteUnscannable(const std::wstring& path) {
    const std::string text = Utf8(path);
    DriverLog("cannot scan %s: its name has no ANSI form and no short name", text.c_str());
    EnterCriticalSection(&gQueueLock);
    if (gUnscannable.size() < kUnscannableCapacity &&
        std::find(gUnscannable.begin(), gUnscannable.end(), text) == gUnscannable.end())
        gUnscannable.push_back(text);
    LeaveCriticalSection(&gQueueLock);
    SetEvent(gWake);
}

// The ANSI path by which the engine can open a file whose long name has no
// ANSI form: its short path, when the volume gives one that is ANSI and
// leads to the same file; empty otherwise.
std::string ShortAnsiPath(const std::wstring& path) {
    if (gNoShortNames) return std::string();
    wchar_t shortPath[MAX_PATH * 2];
    const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return std::string();
    bool lossy = false;
    const std::string ansi = Narrow(shortPath, int(n), &lossy);
    if (lossy || ansi.empty()) return std::string();
    auto id = [](HANDLE f) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = f != INVALID_HANDLE_VALUE && GetFileInformationByHandle(f, &info);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        return ok ? std::make_pair(info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow)
                  : std::make_pair(DWORD(0), uint64_t(0));
    };
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const auto longId = id(CreateFileW(path.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const auto shortId = id(CreateFileA(ansi.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return longId.second != 0 && longId == shortId ? ansi : std::string();
}

void QueueFromWalk(const std::string& path) {
    for (;;) {
        EnterCriticalSection(&gQueueLock);
        const bool queued = QueueLocked(path);
        if (queued) ++gCounts.walked;
        LeaveCriticalSection(&gQueueLock);
        if (queued) return;
        SetEvent(gWake);
        Sleep(100);  // the queue is full: the scanner makes room first
    }
}

// Queues the files under `dir` (ending in '\\') changed at or after `since`.
// The directory's entries are read with their change times: a copy keeps
// its original's last-write time, and a file system may keep its creation
// time too, but the change time is the copy's own.
void WalkTree(const std::string& dir, uint64_t since) {
    HANDLE h = CreateFileA(dir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::vector<DWORD> buffer(16 * 1024);
    std::vector<std::string> subdirectories;
    FILE_INFO_BY_HANDLE_CLASS what = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(h, what, buffer.data(), DWORD(buffer.size() * sizeof(DWORD)))) {
        what = FileIdBothDirectoryInfo;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(buffer.data());
        for (;;) {
            const FILE_ID_BOTH_DIR_INFO* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(p);
            bool lossy = false;
            const int length = int(e->FileNameLength / sizeof(WCHAR));
            std::string name = Narrow(e->FileName, length, &lossy);
            if (name != "." && name != ".." && lossy) {
                // A name with no ANSI form: its short name, which the engine
                // can open, when the volume gives one.
                std::string shortName;
                if (e->ShortNameLength) {
                    bool shortLossy = false;
                    shortName = Narrow(e->ShortName, int(e->ShortNameLength / sizeof(WCHAR)), &shortLossy);
                    if (shortLossy) shortName.clear();
                }
                if (!shortName.empty()) {
                    name = shortName;
                    lossy = false;
                } else if (!(e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    const uint64_t changed = std::max({uint64_t(e->LastWriteTime.QuadPart),
                                                       uint64_t(e->CreationTime.QuadPart),
                                                       uint64_t(e->ChangeTime.QuadPart)});
                    if (changed >= since) NoteUnscannable(WidePath(dir) + std::wstring(e->FileName, size_t(length)));
                }
            }
            if (name != "." && name != ".." && !lossy) {
                if (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (!(e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) subdirectories.push_back(name);
                } else {
                    const uint64_t changed = std::max({uint64_t(e->LastWriteTime.QuadPart),
                                                       uint64_t(e->CreationTime.QuadPart),
                                                       uint64_t(e->ChangeTime.QuadPart)});
                    if (changed >= since && !IsStagingFileName(name) && !IsOwnFile(dir + name))
                        QueueFromWalk(dir + name);
                }
            }
            if (e->NextEntryOffset == 0) break;
            p += e->NextEntryOffset;
        }
    }
    CloseHandle(h);
    for (const std::string& sub : subdirectories) WalkTree(dir + sub + "\\", since);
    SetEvent(gWake);
}

// One walk at a time per drive: overflows during a walk ask for one more
// walk, from the earliest time asked for.
struct DriveWalk {
    bool running = false;
    uint64_t pendingSince = UINT64_MAX;  // UINT64_MAX: none asked for
};
DriveWalk gWalks[26];

DWORD WINAPI WalkThread(LPVOID param) {
    const int drive = int(reinterpret_cast<uintptr_t>(param));
    const std::string root = std::string(1, char('A' + drive)) + ":\\";
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    for (;;) {
        EnterCriticalSection(&gQueueLock);
        const uint64_t since = gWalks[drive].pendingSince;
        gWalks[drive].pendingSince = UINT64_MAX;
        if (since == UINT64_MAX) gWalks[drive].running = false;
        LeaveCriticalSection(&gQueueLock);
        if (since == UINT64_MAX) return 0;
        WalkTree(root, since);
    }
}

void StartWalkLocked(int drive, uint64_t since);

void StartWalk(int drive, uint64_t since) {
    EnterCriticalSection(&gQueueLock);
    StartWalkLocked(drive, since);
    LeaveCriticalSection(&gQueueLock);
}

void StartWalkLocked(int drive, uint64_t since) {
    since = since > kWalkMarginTicks ? since - kWalkMarginTicks : 0;
    DriveWalk& w = gWalks[drive];
    if (since < w.pendingSince) w.pendingSince = since;
    if (w.running) return;
    HANDLE t = CreateThread(nullptr, 0, WalkThread, reinterpret_cast<LPVOID>(uintptr_t(drive)), 0, nullptr);
    if (t) CloseHandle(t);
    w.running = t != nullptr;
}

bool Arm(Watch* w) {
    const DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                         FILE_NOTIFY_CHANGE_CREATION;
    std::memset(&w->overlapped, 0, sizeof w->overlapped);
    return ReadDirectoryChangesW(w->directory, w->buffer.data(), DWORD(w->buffer.size() * sizeof(DWORD)), TRUE,
                                 filter, nullptr, &w->overlapped, nullptr) != FALSE;
}

void OpenWatchLocked(int drive) {
    Watch* w = new Watch;
    w->drive = drive;
    w->root = std::string(1, char('A' + drive)) + ":\\";
    w->buffer.resize((gWatchBuffer + sizeof(DWORD) - 1) / sizeof(DWORD));
    w->directory = CreateFileA(w->root.c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    w->lastEvent = Now64();
    if (w->directory == INVALID_HANDLE_VALUE || !CreateIoCompletionPort(w->directory, gPort, ULONG_PTR(w), 0) ||
        !Arm(w)) {
        DriverLog("cannot watch %s (error %lu)", w->root.c_str(), GetLastError());
        if (w->directory != INVALID_HANDLE_VALUE) CloseHandle(w->directory);
        delete w;
        return;
    }
    gWatches[drive] = w;
    if (gWindow) {
        DEV_BROADCAST_HANDLE filter{};
        filter.dbch_size = sizeof filter;
        filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
        filter.dbch_handle = w->directory;
        w->notify = RegisterDeviceNotificationA(gWindow, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    DriverLog("watching %s", w->root.c_str());
    // The last run ended without its end: what was written meanwhile.
    if (gCrashSince) StartWalkLocked(drive, gCrashSince);
}

void CloseWatchLocked(int drive) {
    Watch* w = gWatches[drive];
    if (!w) return;
    gWatches[drive] = nullptr;
    w->closing = true;
    if (w->notify) UnregisterDeviceNotification(w->notify);
    CancelIoEx(w->directory, nullptr);
    CloseHandle(w->directory);  // the aborted completion frees the watch
}

// The drives to watch: those of option word 0 that are local fixed or
// removable drives, less the installation's skipped ones.
uint32_t WantedDrives() {
    if (!gOptionsSet) return 0;
    const uint32_t present = GetLogicalDrives();
    uint32_t wanted = 0;
    for (int d = 0; d < 26; ++d) {
        const uint32_t bit = 1u << d;
        if (!(gOptions.words[0] & bit) || !(present & bit) || (gSkipDrives & bit) || (gClosedForRemoval & bit))
            continue;
        const char root[4] = {char('A' + d), ':', '\\', 0};
        const UINT type = GetDriveTypeA(root);
        if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) wanted |= bit;
    }
    return wanted;
}

void UpdateWatchesLocked() {
    const uint32_t wanted = WantedDrives();
    for (int d = 0; d < 26; ++d) {
        const bool want = (wanted >> d) & 1;
        if (want && !gWatches[d]) OpenWatchLocked(d);
        if (!want && gWatches[d]) CloseWatchLocked(d);
    }
}

void Completed(Watch* w, DWORD bytes, bool ok) {
    if (w->closing) {
        delete w;
        return;
    }
    const uint64_t previous = w->lastEvent;
    w->lastEvent = Now64();
    ++gCounts.completions;
    const DWORD error = ok ? 0 : GetLastError();
    bool walk = false;
    if (!ok && error != ERROR_NOTIFY_ENUM_DIR) {
        DriverLog("the watch of %s failed (error %lu)", w->root.c_str(), error);
        EnterCriticalSection(&gQueueLock);
        if (gWatches[w->drive] == w) gWatches[w->drive] = nullptr;
        LeaveCriticalSection(&gQueueLock);
        CloseHandle(w->directory);
        delete w;
        return;
    }
    if (bytes == 0) {
        // The changes did not fit the buffer: they are found by a walk.
        walk = true;
        ++gCounts.overflows;
    } else {
        std::vector<std::wstring> lossyNames;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(w->buffer.data());
        const uint8_t* end = p + std::min<size_t>(bytes, w->buffer.size() * sizeof(DWORD));
        EnterCriticalSection(&gQueueLock);
        while (p + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
            const FILE_NOTIFY_INFORMATION* n = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(p);
            const size_t nameBytes = n->FileNameLength;
            if (p + offsetof(FILE_NOTIFY_INFORMATION, FileName) + nameBytes > end) break;
            if (n->Action == FILE_ACTION_ADDED || n->Action == FILE_ACTION_MODIFIED ||
                n->Action == FILE_ACTION_RENAMED_NEW_NAME) {
                bool lossy = false;
                std::string name = Narrow(n->FileName, int(nameBytes / sizeof(WCHAR)), &lossy);
                if (lossy) lossyNames.push_back(WidePath(w->root) + std::wstring(n->FileName, nameBytes / sizeof(WCHAR)));
                else if (!IsStagingFileName(PathBaseName(name)) && !IsOwnFile(w->root + name)) {
                    ++gCounts.notices;
                    if (!QueueLocked(w->root + name)) {
                        walk = true;  // the queue is full: a walk picks the rest up
                        ++gCounts.queueFull;
                    }
                }
            }
            if (n->NextEntryOffset == 0) break;
            p += n->NextEntryOffset;
        }
        const bool wake = gWakeScanner;
        gWakeScanner = false;
        LeaveCriticalSection(&gQueueLock);
        if (wake) SetEvent(gWake);
        // Names with no ANSI form go by their short names, outside the lock
        // (each costs a look at the file).
        for (const std::wstring& path : lossyNames) {
            const std::string shortPath = ShortAnsiPath(path);
            if (shortPath.empty()) {
                if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
                    !(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY))
                    NoteUnscannable(path);
                continue;
            }
            EnterCriticalSection(&gQueueLock);
            ++gCounts.notices;
            if (!QueueLocked(shortPath)) {
                walk = true;
                ++gCounts.queueFull;
            }
            const bool wakeNow = gWakeScanner;
            gWakeScanner = false;
            LeaveCriticalSection(&gQueueLock);
            if (wakeNow) SetEvent(gWake);
        }
    }
    if (walk) StartWalk(w->drive, previous);
    if (bytes != 0) Sleep(kGatherMs);
    if (!Arm(w)) {
        DriverLog("cannot watch %s again (error %lu)", w->root.c_str(), GetLastError());
        EnterCriticalSection(&gQueueLock);
        if (gWatches[w->drive] == w) gWatches[w->drive] = nullptr;
        LeaveCriticalSection(&gQueueLock);
        CloseHandle(w->directory);
        delete w;
    }
}

DWORD WINAPI WatchThread(LPVOID) {
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(gPort, &bytes, &key, &overlapped, INFINITE);
        if (key == kControlKey) {
            EnterCriticalSection(&gQueueLock);
            UpdateWatchesLocked();
            LeaveCriticalSection(&gQueueLock);
            SetEvent(gWatchesUpdated);
            continue;
        }
        if (!overlapped) continue;
        Completed(reinterpret_cast<Watch*>(overlapped), bytes, ok != FALSE);
    }
}

// Delivers the engine's last detection (the virus it named, curable unless
// its flags forbid) and logs what became of it.
// Files whose detection the monitor answered "busy" (it was handling the
// same event): delivered again, marked so, until one is taken. Kept by the
// scanner thread only.
std::vector<std::string> gAgain;  // upper-case paths

bool TakeAgain(const std::string& path, bool keep) {
    const std::string upper = Upper(path);
    auto it = std::find(gAgain.begin(), gAgain.end(), upper);
    const bool found = it != gAgain.end();
    if (found && !keep) gAgain.erase(it);
    if (!found && keep && gAgain.size() < kAgainCapacity) gAgain.push_back(upper);
    return found;
}

uint32_t PostDetection(uint16_t type, const std::string& object, const std::string& where) {
    InjectRequest d;
    d.waitMs = 10000;
    d.type = type;
    const char* name = gEngine._DllAvGetVirusName(gHandle);
    d.hasName = name && *name;
    if (d.hasName) d.name = name;
    d.flags = (gEngine._DllAvGetVirusFlags(gHandle) & kFlagsNoCure) ? 0 : kDetectionCurable;
    const std::string upper = Upper(object);
    if (std::find(gAgain.begin(), gAgain.end(), upper) != gAgain.end()) d.flags |= kDetectionAgain;
    d.object = object;
    const uint32_t result = gHooks.deliver(d);
    if (result == kInjectBusy) {
        // Logged once per file: the monitor is busy with it for as long as
        // its box stays open, and the driver asks again every second.
        if (!TakeAgain(object, true)) DriverLog("%s in %s: the monitor is handling it already: later",
                                                d.hasName ? d.name.c_str() : "a virus", where.c_str());
        return result;
    }
    if (result != kInjectNotDelivered) TakeAgain(object, false);
    DriverLog("%s in %s: %s", d.hasName ? d.name.c_str() : "a virus", where.c_str(),
              result == kInjectTaken ? "taken" : result == kInjectNotTaken ? "not taken" : "not delivered");
    return result;
}

// Tells the monitor of a written file that could not be scanned; false when
// it is to be tried again.
bool PostUnscannable(const std::string& utf8Path) {
    InjectRequest d;
    d.waitMs = 10000;
    d.type = kDetectionUnscannable;
    d.object = utf8Path;
    const uint32_t result = gHooks.deliver(d);
    return result == kInjectTaken || result == kInjectNotTaken;
}

enum class Outcome { kDone, kRetry, kBusy };

// What the file system says of a path without opening it (under Wine a
// look at the host's file, no server round trip): its attributes, size and
// times. NtQueryFullAttributesFile gives the change time too, which a rewrite
// that keeps the size and the last-write time still moves.
struct PathFacts {
    DWORD attributes = 0;
    uint64_t size = 0;
    uint64_t lastWrite = 0;
    uint64_t changeTime = 0;
};

struct FullAttributes {  // FILE_NETWORK_OPEN_INFORMATION
    LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
    LARGE_INTEGER allocationSize, endOfFile;
    ULONG attributes;
};
struct NtUnicode {
    USHORT length, maximumLength;
    PWSTR buffer;
};
struct NtObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    NtUnicode* objectName;
    ULONG attributes;
    PVOID securityDescriptor, securityQualityOfService;
};
using QueryFullAttributesFn = LONG(WINAPI*)(const NtObjectAttributes*, FullAttributes*);
using DosPathToNtPathFn = BOOLEAN(WINAPI*)(PCWSTR, NtUnicode*, PWSTR*, PVOID);
using FreeUnicodeFn = void(WINAPI*)(NtUnicode*);

// False with the error in GetLastError when the path cannot be looked at.
bool LookAtPath(const std::string& path, PathFacts* facts) {
    static const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    static const auto query = ntdll ? reinterpret_cast<QueryFullAttributesFn>(
                                          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryFullAttributesFile")))
                                    : nullptr;
    static const auto toNt = ntdll ? reinterpret_cast<DosPathToNtPathFn>(reinterpret_cast<void*>(
                                         GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U")))
                                   : nullptr;
    static const auto freeName = ntdll ? reinterpret_cast<FreeUnicodeFn>(
                                             reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlFreeUnicodeString")))
                                       : nullptr;
    if (query && toNt && freeName) {
        const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
        std::wstring wide(n > 0 ? size_t(n) : 0, L'\0');
        NtUnicode name{};
        if (n > 0 && MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n) == n &&
            toNt(wide.c_str(), &name, nullptr, nullptr)) {
            NtObjectAttributes attributes{sizeof(NtObjectAttributes), nullptr, &name, 0x40 /* case-insensitive */,
                                          nullptr, nullptr};
            FullAttributes info{};
            const LONG status = query(&attributes, &info);
            freeName(&name);
            if (status >= 0) {
                facts->attributes = info.attributes;
                facts->size = uint64_t(info.endOfFile.QuadPart);
                facts->lastWrite = uint64_t(info.lastWriteTime.QuadPart);
                facts->changeTime = uint64_t(info.changeTime.QuadPart);
                return true;
            }
        }
    }
    // The documented road (no change time), which also sets the error.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    facts->attributes = data.dwFileAttributes;
    facts->size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts->lastWrite = Time64(data.ftLastWriteTime);
    facts->changeTime = 0;
    return true;
}

// The identity a file's scan is remembered under: its path (upper case;
// the same file under another name is scanned again, never less), its
// size and times.
FileIdentity IdentityOf(const std::string& path, const PathFacts& facts) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (char c : Upper(path)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    FileIdentity id;
    id.volumeSerial = 0;
    id.fileIndex = hash;
    id.size = facts.size;
    id.lastWrite = facts.lastWrite;
    id.changeTime = facts.changeTime;
    return id;
}

// Whether a file opens for reading with writers denied (its first bytes read
// into `head` then): kHeld while a writer holds it, kGone when it is gone or
// a folder (other errors logged).
enum class OpenCheck { kOpens, kHeld, kGone };
OpenCheck CheckOpen(const std::string& path, uint8_t* head, DWORD* got) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) return OpenCheck::kHeld;
        // Deleted or renamed away before its turn, or a folder: nothing to scan.
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_ACCESS_DENIED)
            DriverLog("cannot open %s (error %lu)", path.c_str(), e);
        return OpenCheck::kGone;
    }
    if (head && got && !ReadFile(f, head, kHeadBytes, got, nullptr)) *got = 0;
    CloseHandle(f);
    return OpenCheck::kOpens;
}

// Scans one file whose writer may have let go. The engine's own open denies
// writers: while the writer holds the file it fails, and the file is tried
// again later. The driver opens the file itself only when that open failed
// (to tell a held file from a gone one) or when the first bytes decide
// whether it is scanned at all.
Outcome ScanOne(const std::string& path) {
    const std::string base(PathBaseName(path));
    if (IsStagingFileName(base) || IsOwnFile(path)) return Outcome::kDone;
    // Looked at before the scan: a write after the look makes the file
    // differ from what is remembered, and it is scanned again.
    PathFacts facts;
    const bool known = LookAtPath(path, &facts);
    FileIdentity id;
    if (known) {
        if (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) return Outcome::kDone;
        id = IdentityOf(path, facts);
        if (gScanned.Unchanged(id)) {
            ++gCounts.unchanged;
            return Outcome::kDone;
        }
    } else {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return Outcome::kDone;
    }
    EnterCriticalSection(&gQueueLock);
    const uint32_t word1 = gOptions.words[1];
    LeaveCriticalSection(&gQueueLock);
    // The first bytes matter only when programs and documents alone are
    // wanted and the name does not decide.
    uint8_t head[kHeadBytes] = {};
    if (!WantsScan(base, head, 0, word1)) {
        DWORD got = 0;
        const OpenCheck check = CheckOpen(path, head, &got);
        if (check == OpenCheck::kHeld) return Outcome::kRetry;
        if (check == OpenCheck::kGone) return Outcome::kDone;
        if (!WantsScan(base, head, got, word1)) return Outcome::kDone;
    }

    AvU16 status = 0;
    // An open that fails while the file opens at once afterwards: the writer
    // let go in between; scanned once more before it counts as an error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        gEngine._DllAvResetTotals(gHandle);
        status = gEngine._DllAvScanFile(gHandle, path.c_str(), AV_NO_FILE);
        if (status != AV_STATUS_OPEN_ERROR) break;
        const OpenCheck check = CheckOpen(path, nullptr, nullptr);
        if (check == OpenCheck::kHeld) return Outcome::kRetry;
        if (check == OpenCheck::kGone) return Outcome::kDone;
    }
    ++gCounts.scanned;
    TraceScan(path, id.lastWrite);
    if (status == AV_STATUS_SCAN_ERROR || status == AV_STATUS_OPEN_ERROR) {
        DriverLog("scan error %#x on %s", unsigned(status), path.c_str());
        return Outcome::kDone;
    }
    if (gEngine._DllAvGetTotals(gHandle, kTotalsFilesInfected) == 0) {
        if (known) gScanned.Remember(id);
        return Outcome::kDone;
    }
    const uint32_t result = PostDetection(kDetectionFile, path, path);
    if (result == kInjectNotDelivered) return Outcome::kRetry;  // paused or released meanwhile
    // Not taken for handling: not remembered as scanned, and tried again.
    if (result == kInjectBusy) return Outcome::kBusy;
    if (result == kInjectNotTaken) DriverLog("detection in %s was not taken within 10 s", path.c_str());
    if (known) gScanned.Remember(id);
    return Outcome::kDone;
}

std::string StatePath() { return gDir + kStateFile; }

// The state file holds the time before which every change seen has been
// handled (the queue was empty then).
void WriteState(uint64_t doneThrough) {
    HANDLE f = CreateFileA(StatePath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(f, &doneThrough, sizeof doneThrough, &done, nullptr);
    CloseHandle(f);
}

uint64_t ReadState() {
    HANDLE f = CreateFileA(StatePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    uint64_t value = 0;
    DWORD done = 0;
    if (!ReadFile(f, &value, sizeof value, &done, nullptr) || done != sizeof value) value = 0;
    CloseHandle(f);
    return value;
}

// Scans the boot sector of a drive that has arrived; a type-2 event names
// the drive. False when it is to be tried again (not delivered).
bool ScanBootOf(int drive) {
    const char letter = char('A' + drive);
    gEngine._DllAvResetTotals(gHandle);
    const AvU16 status = gEngine._DllAvScanBoot(gHandle, letter);
    if (status == AV_STATUS_SCAN_ERROR || status == AV_STATUS_OPEN_ERROR || status == AV_ERR_NO_DESCRIPTION) {
        EnterCriticalSection(&gQueueLock);
        const bool logged = (gBootUnreadable >> drive) & 1;
        gBootUnreadable |= 1u << drive;
        LeaveCriticalSection(&gQueueLock);
        if (!logged) DriverLog("cannot scan the boot sector of %c: (status %#x)", letter, unsigned(status));
        return true;
    }
    if (gEngine._DllAvGetTotals(gHandle, kTotalsBootInfected) == 0) return true;
    const uint32_t result = PostDetection(kDetectionBoot, std::string(1, letter) + ":\\",
                                          std::string("the boot sector of ") + letter);
    return result != kInjectNotDelivered;
}

void FillVersions(EngineBinding& engine, AvBuffer* handle, DriverVersionBlock* v);

// The installation's engine and data as last seen: a change of either
// (a download put in place) makes the driver load the pair again.
struct EngineFileStamps {
    uint64_t engineTime = 0, engineSize = 0, dataTime = 0, dataSize = 0;
    bool operator==(const EngineFileStamps& o) const {
        return engineTime == o.engineTime && engineSize == o.engineSize && dataTime == o.dataTime &&
               dataSize == o.dataSize;
    }
    bool operator!=(const EngineFileStamps& o) const { return !(*this == o); }
};
EngineFileStamps gLoadedStamps;  // of the pair in use
EngineFileStamps gSeenStamps;    // at the last look
EngineFileStamps gFailedStamps;  // of a pair that did not load
bool gFailedOnce = false;
std::string gEngineCopy;  // the engine file in use (a copy of SCANENG.DLL)

EngineFileStamps EngineStamps() {
    EngineFileStamps s;
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (GetFileAttributesExA((gDir + "SCANENG.DLL").c_str(), GetFileExInfoStandard, &a)) {
        s.engineTime = Time64(a.ftLastWriteTime);
        s.engineSize = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    }
    if (GetFileAttributesExA((gDir + "VIRSIG.DAT").c_str(), GetFileExInfoStandard, &a)) {
        s.dataTime = Time64(a.ftLastWriteTime);
        s.dataSize = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    }
    return s;
}

void DropEngine(EngineBinding& engine, AvBuffer* handle, const std::string& copy) {
    if (handle && engine._DllAvTerminate) {
        if (engine._DllAvUnloadData) engine._DllAvUnloadData(handle);
        engine._DllAvTerminate(handle);
    }
    UnloadEngineLibrary(engine);
    if (!copy.empty() && copy != gDir + "SCANENG.DLL") DeleteFileA(copy.c_str());
}

// Loads the installation's engine and data: the engine from a copy of
// SCANENG.DLL of the driver's own (GUARDDRV.EN1 or .EN2, whichever is not in
// use), so that the installation's file is never held and an update can
// replace it while the driver runs. False with the reason in `why`.
bool LoadEngine(EngineBinding& engine, AvBuffer** handle, std::string* copy, std::string* why) {
    const std::string installed = gDir + "SCANENG.DLL";
    *copy = installed;
    for (const char* name : {"GUARDDRV.EN1", "GUARDDRV.EN2"}) {
        const std::string candidate = gDir + name;
        if (Upper(candidate) == Upper(gEngineCopy)) continue;
        if (CopyFileA(installed.c_str(), candidate.c_str(), FALSE)) {
            *copy = candidate;
            break;
        }
    }
    *handle = nullptr;
    if (!BindEngineLibrary(engine, copy->c_str()) || engine._DllAvInitialize(handle) != AV_OK || !*handle) {
        *why = "cannot load the engine " + installed;
        DropEngine(engine, *handle, *copy);
        *handle = nullptr;
        return false;
    }
    std::string data = gDir;
    if (!data.empty() && data.back() == '\\') data.pop_back();
    engine._DllAvDllSetWindowHandle(*handle, AvWindow(0), data.c_str());
    AvU16 words[AV_HOST_FLAG_WORDS];
    std::memcpy(words, kEngineWords, sizeof words);
    engine._DllAvSetFlags(*handle, words, AV_HOST_FLAG_WORDS);
    engine._DllAvDllEnableDisableMessages(*handle, 0);
    if (engine._DllAvLoadData(*handle) != AV_OK) {
        *why = "cannot load the data in " + data;
        engine._DllAvTerminate(*handle);
        *handle = nullptr;
        DropEngine(engine, nullptr, *copy);
        return false;
    }
    return true;
}

// Called by the scanner thread between scans: once the installation's
// engine or data have changed and stayed so for one more look, the new
// pair is loaded and takes over; a pair that does not load leaves the old
// one in use.
void CheckEngineFiles() {
    static DWORD lastLook = GetTickCount();
    if (!gEngineLooking || GetTickCount() - lastLook < kEngineCheckMs) return;
    lastLook = GetTickCount();
    const EngineFileStamps now = EngineStamps();
    // With the folder watched, the looks stop once the files are as loaded
    // (or as refused); the next change in the folder starts them again.
    const bool watched = gFolderChange != INVALID_HANDLE_VALUE;
    if (now == gLoadedStamps) {
        gSeenStamps = now;
        if (watched) gEngineLooking = false;
        return;
    }
    if (now != gSeenStamps) {  // still changing, or just changed: one more look
        gSeenStamps = now;
        return;
    }
    if (gFailedOnce && now == gFailedStamps) {
        if (watched) gEngineLooking = false;
        return;
    }
    EngineBinding fresh;
    AvBuffer* handle = nullptr;
    std::string copy, why;
    if (!LoadEngine(fresh, &handle, &copy, &why)) {
        DriverLog("the engine or data changed, but %s: the ones loaded before stay in use", why.c_str());
        gFailedStamps = now;
        gFailedOnce = true;
        return;
    }
    DropEngine(gEngine, gHandle, gEngineCopy);
    gEngine = fresh;
    gHandle = handle;
    gEngineCopy = copy;
    gLoadedStamps = now;
    gFailedOnce = false;
    DriverVersionBlock v;
    FillVersions(gEngine, gHandle, &v);
    if (gHooks.versionsChanged) gHooks.versionsChanged(v);
    DriverLog("loaded the new engine and data (engine %u.%02u, data %u.%02u)", unsigned(v.engineVersion >> 8),
              unsigned(v.engineVersion & 0xFF), unsigned(v.dataVersion >> 8), unsigned(v.dataVersion & 0xFF));
}

DWORD WINAPI ScanThread(LPVOID) {
    DWORD stateWritten = GetTickCount();
    uint64_t idleSince = Now64();
    bool stateDirty = false, stateKnown = false;
    for (;;) {
        CheckEngineFiles();
        DWORD wait = INFINITE;
        std::vector<std::string> due;
        const bool deliverable = gHooks.deliverable();
        EnterCriticalSection(&gQueueLock);
        const uint32_t boots = deliverable ? gBootPending : 0;
        gBootPending &= ~boots;
        LeaveCriticalSection(&gQueueLock);
        for (int d = 0; d < 26; ++d) {
            if (!((boots >> d) & 1) || ScanBootOf(d)) continue;
            EnterCriticalSection(&gQueueLock);
            gBootPending |= 1u << d;
            LeaveCriticalSection(&gQueueLock);
        }
        EnterCriticalSection(&gQueueLock);
        const uint32_t now = GetTickCount();
        if (deliverable) due = gQueue.TakeQuiet(now, kQuietMs);
        const int64_t next = gQueue.NextDueIn(now, kQuietMs);
        LeaveCriticalSection(&gQueueLock);
        gCounts.checked += due.size();
        if (!due.empty()) {
            EnterCriticalSection(&gQueueLock);
            gScanning = true;
            LeaveCriticalSection(&gQueueLock);
        }
        for (const std::string& path : due) {
            const Outcome outcome = gHooks.deliverable() ? ScanOne(path) : Outcome::kRetry;
            // Gone, clean or taken: a later write of the file is a new event,
            // not one delivered again.
            if (outcome == Outcome::kDone && !gAgain.empty()) TakeAgain(path, false);
            if (outcome != Outcome::kDone) {
                ++gCounts.retried;
                const uint32_t after = outcome == Outcome::kBusy ? kBusyRetryMs : kHeldRetryMs;
                EnterCriticalSection(&gQueueLock);
                gQueue.Requeue(path, GetTickCount() - kQuietMs + after);
                LeaveCriticalSection(&gQueueLock);
            }
        }
        if (!due.empty()) {
            EnterCriticalSection(&gQueueLock);
            gScanning = false;
            LeaveCriticalSection(&gQueueLock);
            continue;
        }
        if (deliverable) {
            EnterCriticalSection(&gQueueLock);
            std::vector<std::string> unscannable;
            unscannable.swap(gUnscannable);
            LeaveCriticalSection(&gQueueLock);
            for (size_t i = 0; i < unscannable.size(); ++i) {
                if (PostUnscannable(unscannable[i])) continue;
                EnterCriticalSection(&gQueueLock);
                gUnscannable.insert(gUnscannable.end(), unscannable.begin() + long(i), unscannable.end());
                LeaveCriticalSection(&gQueueLock);
                break;
            }
        }
        if (next < 0) {
            bool walking = false;
            EnterCriticalSection(&gQueueLock);
            for (const DriveWalk& w : gWalks) walking = walking || w.running;
            const bool changes = gChangesSeen;
            if (!walking) gChangesSeen = false;
            LeaveCriticalSection(&gQueueLock);
            // Nothing seen since the last mark: the mark still holds, and
            // an idle driver writes nothing.
            if (!walking && (changes || !stateKnown)) {
                idleSince = Now64();
                stateDirty = true;
                EnterCriticalSection(&gQueueLock);
                gDoneThrough = idleSince;
                LeaveCriticalSection(&gQueueLock);
            }
            if (!walking && changes) TraceIdle();
        }
        if (stateDirty && GetTickCount() - stateWritten >= kStateEveryMs) {
            WriteState(idleSince);
            stateWritten = GetTickCount();
            stateDirty = false;
            stateKnown = true;
        }
        // Without delivery the queue waits for a wake (resume, registration).
        if (deliverable && next >= 0) wait = DWORD(next) + 1;
        // While the engine's files are to be looked at, every kEngineCheckMs;
        // an idle driver otherwise sleeps until a change in its folder.
        if (gEngineLooking) wait = std::min<DWORD>(wait, kEngineCheckMs);
        if (stateDirty) wait = std::min<DWORD>(wait, kStateEveryMs);
        HANDLE waits[2] = {gWake, gFolderChange};
        const DWORD count = gFolderChange != INVALID_HANDLE_VALUE ? 2 : 1;
        if (WaitForMultipleObjects(count, waits, FALSE, wait) == WAIT_OBJECT_0 + 1) {
            FindNextChangeNotification(gFolderChange);
            gEngineLooking = true;
        }
    }
}

uint32_t ReadSkipDrives(const std::string& dir) {
    char text[64] = {};
    GetPrivateProfileStringA("Driver", "SkipDrives", "", text, sizeof text, (dir + "AV.INI").c_str());
    uint32_t mask = 0;
    for (const char* p = text; *p; ++p) {
        const char c = char(*p & ~0x20);
        if (c >= 'A' && c <= 'Z') mask |= 1u << (c - 'A');
    }
    return mask;
}

void FillVersions(EngineBinding& engine, AvBuffer* handle, DriverVersionBlock* v) {
    AvU16 engineVersion = 0, dataVersion = 0, engineDate = 0, dataDate = 0;
    engine._DllAvGetEngineVersions(handle, &engineVersion, &dataVersion, &engineDate, &dataDate);
    v->format = 1;
    v->engineVersion = engineVersion;
    v->dataVersion = dataVersion;
    v->engineYear = uint16_t(((engineDate >> 9) & 0x7F) + 1980);
    v->engineMonth = uint8_t((engineDate >> 5) & 0x0F);
    v->engineDay = uint8_t(engineDate & 0x1F);
    v->dataYear = uint16_t(((dataDate >> 9) & 0x7F) + 1980);
    v->dataMonth = uint8_t((dataDate >> 5) & 0x0F);
    v->dataDay = uint8_t(dataDate & 0x1F);
}

LRESULT CALLBACK DeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_DEVICECHANGE || !lParam) return DefWindowProcA(window, message, wParam, lParam);
    const DEV_BROADCAST_HDR* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header->dbch_devicetype == DBT_DEVTYP_VOLUME && header->dbch_size >= sizeof(DEV_BROADCAST_VOLUME)) {
        const uint32_t units = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask & 0x3FFFFFF;
        EnterCriticalSection(&gQueueLock);
        if (wParam == DBT_DEVICEARRIVAL) {
            // A volume arrived on a watched drive (A: and B: only when the
            // options ask for diskettes): its boot sector, and its files.
            gBootPending |= units & (gOptionsSet ? gOptions.words[0] : 0) & ~gSkipDrives;
            gBootUnreadable &= ~units;
            gClosedForRemoval &= ~units;
        } else if (wParam == DBT_DEVICEQUERYREMOVE) {
            gClosedForRemoval |= units;
        } else if (wParam == DBT_DEVICEREMOVECOMPLETE || wParam == DBT_DEVICEQUERYREMOVEFAILED) {
            gClosedForRemoval &= ~units;
        }
        LeaveCriticalSection(&gQueueLock);
        PostQueuedCompletionStatus(gPort, 0, kControlKey, nullptr);
        SetEvent(gWake);
        return TRUE;
    }
    if (header->dbch_devicetype == DBT_DEVTYP_HANDLE && header->dbch_size >= sizeof(DEV_BROADCAST_HANDLE) &&
        (wParam == DBT_DEVICEQUERYREMOVE || wParam == DBT_DEVICEQUERYREMOVEFAILED)) {
        // The volume of a watch is to be ejected: the watch lets go of it
        // at once (the watching thread closes it), so it never blocks the
        // eject; a failed removal watches it again.
        const HANDLE handle = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(lParam)->dbch_handle;
        EnterCriticalSection(&gQueueLock);
        for (int d = 0; d < 26; ++d) {
            if (wParam == DBT_DEVICEQUERYREMOVE && gWatches[d] && gWatches[d]->directory == handle)
                gClosedForRemoval |= 1u << d;
        }
        if (wParam == DBT_DEVICEQUERYREMOVEFAILED) gClosedForRemoval = 0;
        LeaveCriticalSection(&gQueueLock);
        ResetEvent(gWatchesUpdated);
        PostQueuedCompletionStatus(gPort, 0, kControlKey, nullptr);
        if (wParam == DBT_DEVICEQUERYREMOVE) WaitForSingleObject(gWatchesUpdated, kOptionsWaitMs);
        return TRUE;
    }
    return TRUE;
}

DWORD WINAPI WindowThread(LPVOID ready) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DeviceWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    // A top-level window (never shown): volume arrivals are broadcast to
    // top-level windows only.
    gWindow = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                              wc.hInstance, nullptr);
    SetEvent(static_cast<HANDLE>(ready));
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}

}  // namespace

void DriverLog(const char* format, ...) {
    char line[1024];
    SYSTEMTIME t;
    GetLocalTime(&t);
    int n = std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay, t.wHour,
                          t.wMinute, t.wSecond);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + n, sizeof line - size_t(n) - 2, format, args);
    va_end(args);
    std::strcat(line, "\r\n");
    EnterCriticalSection(&gLogLock);
    HANDLE f = CreateFileA((gDir + "GUARDDRV.LOG").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        WriteFile(f, line, DWORD(std::strlen(line)), &done, nullptr);
        CloseHandle(f);
    }
    LeaveCriticalSection(&gLogLock);
}

bool StartDriverWatch(const char* programDir, const DriverWatchHooks& hooks, DriverVersionBlock* versions) {
    InitializeCriticalSection(&gQueueLock);
    InitializeCriticalSection(&gLogLock);
    gDir = programDir;
    gHooks = hooks;
    gOwnDir = LongUpper(gDir);
    if (!gOwnDir.empty() && gOwnDir.back() != '\\') gOwnDir += '\\';
    char noShort[8] = {};
    GetEnvironmentVariableA("AV_DRIVER_NO_SHORT_NAMES", noShort, sizeof noShort);
    gNoShortNames = std::strcmp(noShort, "1") == 0;
    gSkipDrives = ReadSkipDrives(gDir);
    char text[32];
    if (GetEnvironmentVariableA("AV_DRIVER_WATCH_BUFFER", text, sizeof text) > 0) {
        const DWORD n = DWORD(std::strtoul(text, nullptr, 10));
        if (n >= sizeof(FILE_NOTIFY_INFORMATION) + 2 && n <= 1024 * 1024) gWatchBuffer = n;
    }
    char trace[MAX_PATH];
    const DWORD traceLength = GetEnvironmentVariableA("AV_DRIVER_SCAN_LOG", trace, sizeof trace);
    if (traceLength > 0 && traceLength < sizeof trace) {
        gTrace = std::fopen(trace, "wb");
        if (gTrace) gOwnTrace = LongUpper(trace);
    }
    gLoadedStamps = gSeenStamps = EngineStamps();
    std::string why;
    if (!LoadEngine(gEngine, &gHandle, &gEngineCopy, &why)) {
        DriverLog("%s", why.c_str());
        return false;
    }
    FillVersions(gEngine, gHandle, versions);
    gCrashSince = ReadState();
    gDoneThrough = gCrashSince ? gCrashSince : Now64();
    gFolderChange = FindFirstChangeNotificationA(
        gDir.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
    gEngineLooking = gFolderChange == INVALID_HANDLE_VALUE;
    if (gCrashSince) DriverLog("the last run did not end cleanly: walking for what it missed");
    gWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    gWatchesUpdated = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    gPort = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!gWake || !gPort || !gWatchesUpdated) return false;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE windowThread = CreateThread(nullptr, 0, WindowThread, ready, 0, nullptr);
    if (!windowThread || !ready) return false;
    CloseHandle(windowThread);
    WaitForSingleObject(ready, kOptionsWaitMs);
    CloseHandle(ready);
    for (LPTHREAD_START_ROUTINE routine : {WatchThread, ScanThread}) {
        HANDLE t = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
        if (!t) return false;
        CloseHandle(t);
    }
    return true;
}

void DriverWatchSetOptions(const DriverOptionBlock& options) {
    EnterCriticalSection(&gQueueLock);
    gOptions = options;
    gOptionsSet = true;
    LeaveCriticalSection(&gQueueLock);
    // The watches are opened and closed by the watching thread (a thread's
    // end cancels the reads it issued); the request returns once the drives
    // are watched as asked.
    ResetEvent(gWatchesUpdated);
    PostQueuedCompletionStatus(gPort, 0, kControlKey, nullptr);
    WaitForSingleObject(gWatchesUpdated, kOptionsWaitMs);
}

void DriverWatchWake() {
    if (gWake) SetEvent(gWake);
}

}  // namespace av

namespace av {
void DriverWatchCleanEnd() {
    // Files still queued (guardmon away, or paused) are no clean end: the
    // state file keeps the time before which everything was handled, and
    // the next start walks for what came after.
    EnterCriticalSection(&gQueueLock);
    bool pending = gQueue.size() > 0 || gScanning || gBootPending != 0;
    for (const DriveWalk& w : gWalks) pending = pending || w.running;
    const uint64_t through = gDoneThrough;
    const size_t queued = gQueue.size();
    LeaveCriticalSection(&gQueueLock);
    if (pending) {
        WriteState(through ? through : 1);
        DriverLog("ending with %lu files queued: the next start scans them", static_cast<unsigned long>(queued));
        return;
    }
    DeleteFileA((gDir + kStateFile).c_str());
}
}  // namespace av
