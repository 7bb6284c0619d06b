/*
 * Connects the portable cores to Win32: it collects what they need from the system (module path,
 * OS version, device mode, profile setting) and passes it on as plain values. Installing downloads
 * is the longest path: it takes the suite's mutex, binds the engine through the checker, and then
 * runs the portable overload with the real file system. The mutex is held until that overload has
 * returned.
 */
#include "win32_helpers.h"

#include <cstring>

#include "downloads.h"
#include "engine_versions.h"
#include "file_system_win32.h"
#include "page_scale.h"
#include "platform_code.h"
#include "program_signature.h"

namespace av {

char* GetProgramDirectory(char* buffer) {
    char path[kProgramDirectorySize];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that was cut short returns the full buffer size, so it is treated like a failure and
    // the caller gets an empty string.
    if (n == 0 || n >= sizeof path) {
        buffer[0] = 0;
        return buffer;
    }
    char* slash = std::strrchr(path, '\\');
    // Cutting after the backslash keeps it, so a file name can be appended directly.
    if (slash) slash[1] = 0;
    else path[0] = 0;
    lstrcpynA(buffer, path, kProgramDirectorySize);
    return buffer;
}

int GetWindowsPlatform() {
    OSVERSIONINFOA v;
    std::memset(&v, 0, sizeof v);
    // GetVersionExA reads the size to learn which record it was given and fails when it is not
    // set.
    v.dwOSVersionInfoSize = sizeof v;  // the 148-byte record
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&v)) return kPlatformUnknown;
#pragma GCC diagnostic pop
    return PlatformCodeFromVersion(v.dwPlatformId, v.dwMajorVersion, v.dwMinorVersion);
}

HFONT CreateLabelFont(int height, int width, int weight) {
    return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "MS Sens Serif");
}

HFONT CreateDialogFont(int height, int width, int weight) { return CreateLabelFont(height, width, weight); }

void DeleteGdiObject(HGDIOBJ& object) {
    if (!object) return;
    DeleteObject(object);
    object = nullptr;
}

void GetPageScale(const DEVMODEA& mode, int pageWidth, int pageHeight, uint16_t* xPerMm,
                  uint16_t* yPerMm) {
    PageScaleInput in;
    in.paperSize = mode.dmPaperSize;
    in.paperLength = mode.dmPaperLength;
    in.paperWidth = mode.dmPaperWidth;
    in.printQuality = mode.dmPrintQuality;
    in.yResolution = mode.dmYResolution;
    GetPageScale(in, pageWidth, pageHeight, xPerMm, yPerMm);
}

namespace {

constexpr const char* kInstallMutexName = "ZorvInstallDownloads";
constexpr DWORD kInstallWaitSliceMs = 50;

}  // namespace

InstallLock::InstallLock(DWORD waitMs, const std::function<bool()>& whileWaiting) {
    mutex_ = CreateMutexA(nullptr, FALSE, kInstallMutexName);
    // With no mutex there is nothing to wait for: the lock counts as held but not as owned, so the
    // destructor releases nothing.
    if (!mutex_) {
        held_ = true;
        return;
    }
    const ULONGLONG until = GetTickCount64() + waitMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        // Stopping at 0 keeps the unsigned subtraction from wrapping. With 0 left the wait is a
        // single poll, so a waitMs of 0 still tries once.
        const DWORD left = now >= until ? 0 : DWORD(until - now);
        // With a callback and 120 ms left the waits are about 50, 50 and 20 ms; without one the
        // whole remainder is a single wait.
        const DWORD slice = whileWaiting && left > kInstallWaitSliceMs ? kInstallWaitSliceMs : left;
        // An abandoned mutex is ours as well: its owner ended inside its work.
        const DWORD waited = WaitForSingleObject(mutex_, slice);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            owned_ = held_ = true;
            return;
        }
        // A result other than a timeout here is a failed wait, and trying again would not help;
        // held_ stays false.
        if (waited != WAIT_TIMEOUT || left == 0) return;
        if (whileWaiting && !whileWaiting()) return;
    }
}

InstallLock::~InstallLock() {
    // Windows lets only the owning thread release a mutex, so the lock must be destroyed on the
    // thread that made it.
    if (owned_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
}

DownloadReport InstallDownloadedFiles(const ProgramVerifier& verifier, const char* directory, DownloadSet set) {
    // Declared first and so destroyed last: the checker and the file system are gone before
    // another program can start installing.
    InstallLock lock;
    // Another program still installing after a minute: its files wait.
    if (!lock.Held()) return DownloadReport();
    Win32FileSystem fs;
    EngineDataChecker checker(LoadEngineLibrary, UnloadEngineLibrary);
    DWORD bindError = ERROR_SUCCESS;
    checker.BindDownloadedEngines(
        [&bindError](EngineBinding& b, const char* engineFile) {
            // Cleared first so that an older error code is not taken for this bind's; the code is
            // saved right after the bind, before another call can replace it.
            SetLastError(ERROR_SUCCESS);
            const bool bound = BindEngineLibrary(b, engineFile);
            bindError = GetLastError();
            return bound;
        },
        [&bindError] { return bindError == ERROR_NOT_ENOUGH_MEMORY || bindError == ERROR_OUTOFMEMORY; });
    return InstallDownloadedFiles(fs, verifier, checker, directory, set);
}

bool FormatEngineVersions(const EngineBinding& engine, AvBuffer* handle, char* engineVersion,
                          char* dataVersion, char* engineDate, char* dataDate, int versionOffset) {
    int iDate = int(GetProfileIntA("intl", "iDate", 0));
    return FormatEngineVersions(engine, handle, engineVersion, dataVersion, engineDate, dataDate,
                                versionOffset, iDate);
}

}  // namespace av
