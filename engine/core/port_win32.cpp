// Win32 back end of the port layer.
#include <windows.h>
#include <conio.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "port.h"
#include "port_internal.h"

namespace av {

// ---- Memory ---------------------------------------------------------------

void* PortAllocMemory(AvU32 size) {
    return VirtualAlloc(nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
void PortFreeMemory(void* p) {
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

intptr_t PortGlobalAlloc(AvU32 size) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size ? size : 1);
    return h ? reinterpret_cast<intptr_t>(h) : -1;
}
void PortGlobalFree(intptr_t handle) {
    if (handle != -1) GlobalFree(reinterpret_cast<HGLOBAL>(handle));
}
int PortGlobalRead(intptr_t handle, void* buffer, AvU32 offset, AvU32 length) {
    if (handle == -1) return -1;
    HGLOBAL h = reinterpret_cast<HGLOBAL>(handle);
    auto* p = static_cast<AvU8*>(GlobalLock(h));
    if (!p) return -1;
    SIZE_T size = GlobalSize(h);
    int r = -1;
    if (offset <= size && length <= size - offset) {
        std::memcpy(buffer, p + offset, length);
        r = 0;
    }
    GlobalUnlock(h);
    return r;
}
int PortGlobalWrite(intptr_t handle, AvU32 offset, const void* buffer, AvU32 length) {
    if (handle == -1) return -1;
    HGLOBAL h = reinterpret_cast<HGLOBAL>(handle);
    auto* p = static_cast<AvU8*>(GlobalLock(h));
    if (!p) return -1;
    SIZE_T size = GlobalSize(h);
    int r = -1;
    if (offset <= size && length <= size - offset) {
        std::memcpy(p + offset, buffer, length);
        r = 0;
    }
    GlobalUnlock(h);
    return r;
}

// ---- Files ----------------------------------------------------------------------

namespace {

HANDLE H(AvFileHandle h) { return reinterpret_cast<HANDLE>(h); }
AvFileHandle A(HANDLE h) { return h == INVALID_HANDLE_VALUE ? AV_NO_FILE : reinterpret_cast<AvFileHandle>(h); }

DWORD Attributes(const char* name) {
    std::wstring w;
    return PortWidePath(name, &w) ? GetFileAttributesW(w.c_str()) : INVALID_FILE_ATTRIBUTES;
}

// The read-only attribute forbids opening for writing. Windows enforces it,
// but Wine running as root does not, so the port checks it itself. `wide`
// is the path as PortWidePath gives it.
bool WriteForbidden(const std::wstring& wide, DWORD access) {
    if (!(access & GENERIC_WRITE)) return false;
    DWORD a = GetFileAttributesW(wide.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

AvFileHandle Open(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    std::wstring w;
    if (!name || !PortWidePath(name, &w)) return AV_NO_FILE;
    if (WriteForbidden(w, access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return AV_NO_FILE;
    }
    return A(CreateFileW(w.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

// The system code page, or UTF-8 (which takes no conversion flags).
UINT AnsiFlags() { return GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS; }

}  // namespace

bool PortWidePath(const char* name, std::wstring* out) {
    if (!name || !out) return false;
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 0) return false;
    std::wstring w(size_t(n), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, w.data(), n) != n) return false;
    w.resize(size_t(n - 1));
    // Paths near MAX_PATH and beyond take the \\?\ form, which has no such
    // limit but is not normalised by the system: normalise it here.
    if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0) {
        *out = std::move(w);
        return true;
    }
    const DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (need == 0) return false;
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return false;
    full.resize(got);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) {
        *out = std::move(full);
    } else if (full.rfind(L"\\\\", 0) == 0) {
        *out = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        *out = L"\\\\?\\" + full;
    }
    return true;
}

bool PortAnsiName(const wchar_t* name, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = 0;
    if (!name) return false;
    BOOL usedDefault = FALSE;
    const UINT flags = AnsiFlags();
    const int n = WideCharToMultiByte(CP_ACP, flags, name, -1, out, int(outSize), flags ? "?" : nullptr,
                                      flags ? &usedDefault : nullptr);
    if (n <= 0) {
        // Longer than the buffer in the code page.
        out[0] = 0;
        return false;
    }
    return !usedDefault;
}

AvFileHandle PortOpenFileRead(const char* name) {
    return Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

AvFileHandle PortOpenFileReadSized(const char* name, int64_t* size) {
    AvFileHandle h = PortOpenFileRead(name);
    if (size) *size = h == AV_NO_FILE ? -1 : PortGetFileSize(h);
    return h;
}

AvFileHandle PortOpenForRepair(const char* name) {
    PortMakeWritable(name);
    return Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS);
}

AvFileHandle PortOpenFileAlways(const char* name) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                FILE_FLAG_BACKUP_SEMANTICS);
}

AvFileHandle PortOpenExistingReadWrite(const char* name) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

AvFileHandle PortOpenExclusive(const char* name) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

AvFileHandle PortCreateNewFile(const char* name) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
}

int PortCloseFile(AvFileHandle h) {
    if (h == AV_NO_FILE) return -1;
    return CloseHandle(H(h)) ? 0 : -1;
}

int PortCloseAndDeleteFile(AvFileHandle h, const char* name) {
    if (h != AV_NO_FILE) CloseHandle(H(h));
    PortDeleteFile(name);
    return 0;
}

int64_t PortSeekFile(AvFileHandle h, int64_t offset, int origin) {
    if (h == AV_NO_FILE) return -1;
    LARGE_INTEGER d, r;
    d.QuadPart = offset;
    DWORD method = origin == kSeekCur ? FILE_CURRENT : origin == kSeekEnd ? FILE_END : FILE_BEGIN;
    if (!SetFilePointerEx(H(h), d, &r, method)) return -1;
    return r.QuadPart;
}

int PortTruncateFile(AvFileHandle h, AvU32 position) {
    if (PortWriteFaults(h)) return -1;
    if (PortSeekFile(h, position, kSeekSet) < 0) return -1;
    return SetEndOfFile(H(h)) ? 0 : -1;
}

AvU32 PortReadFile(AvFileHandle h, void* buffer, AvU32 n) {
    if (h == AV_NO_FILE || !buffer) return 0;
    DWORD got = 0;
    if (!ReadFile(H(h), buffer, n, &got, nullptr)) return 0;
    return got;
}

AvU32 PortWriteFile(AvFileHandle h, const void* buffer, AvU32 n) {
    if (h == AV_NO_FILE || !buffer) return 0;
    if (PortWriteFaults(h)) return 0;
    DWORD done = 0;
    if (!WriteFile(H(h), buffer, n, &done, nullptr)) return 0;
    return done;
}

int64_t PortGetFileSize(AvFileHandle h) {
    LARGE_INTEGER s;
    if (h == AV_NO_FILE || !GetFileSizeEx(H(h), &s)) return -1;
    return s.QuadPart;
}

int PortGetFileDateTime(AvFileHandle h, AvU32 out[2]) {
    FILETIME write, local;
    WORD date, time;
    if (h == AV_NO_FILE || !out || !GetFileTime(H(h), nullptr, nullptr, &write) ||
        !FileTimeToLocalFileTime(&write, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return -1;
    out[0] = date;
    out[1] = time;
    return 0;
}

int PortRestoreFileDateTime(AvFileHandle h, const AvU32 saved[2], const char* name, bool readOnly) {
    if (h == AV_NO_FILE || !saved) return 0x8000;
    FILETIME local, utc;
    int result = 0;
    if (!DosDateTimeToFileTime(WORD(saved[0]), WORD(saved[1]), &local) || !LocalFileTimeToFileTime(&local, &utc) ||
        !SetFileTime(H(h), nullptr, nullptr, &utc))
        result = 0x8000;
    if (readOnly && PortSetReadOnly(name, true) != 0) result = 0x8000;
    return result;
}

int PortIsReadOnly(const char* name) {
    if (!name) return -1;
    DWORD a = Attributes(name);
    if (a == INVALID_FILE_ATTRIBUTES) return -1;
    return (a & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
}

int PortSetReadOnly(const char* name, bool readOnly) {
    if (!name) return -1;
    std::wstring w;
    if (!PortWidePath(name, &w)) return -1;
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return -1;
    DWORD n = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (n == a) return 0;
    if (n == 0) n = FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesW(w.c_str(), n) ? 0 : -1;
}

int PortNeedsWriteAccess(const char* name) {
    AvFileHandle h = Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL);
    if (h == AV_NO_FILE) return 1;
    CloseHandle(H(h));
    return 0;
}

int PortMakeWritable(const char* name) { return PortSetReadOnly(name, false); }

int PortRenameFile(const char* oldName, const char* newName) {
    std::wstring from, to;
    if (!PortWidePath(oldName, &from) || !PortWidePath(newName, &to)) return -1;
    return MoveFileW(from.c_str(), to.c_str()) ? 0 : -1;
}

int PortReplaceFile(const char* source, const char* target) {
    std::wstring from, to;
    if (!PortWidePath(source, &from) || !PortWidePath(target, &to) || WriteForbidden(to, GENERIC_WRITE)) return -1;
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int PortDeleteFile(const char* name) {
    std::wstring w;
    if (!PortWidePath(name, &w) || WriteForbidden(w, GENERIC_WRITE)) return -1;
    return DeleteFileW(w.c_str()) ? 0 : -1;
}

int PortFileExists(const char* name) {
    return name && Attributes(name) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

void PortTempDirectory(char* out, size_t outSize) {
    char buf[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableA("TEMP", buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) buf[0] = 0;
    CopyText(out, outSize, buf);
}

int PortCurrentDirectory(char* out, size_t outSize) {
    char buf[MAX_PATH + 2];
    DWORD n = GetCurrentDirectoryA(MAX_PATH, buf);
    if (!out || n == 0 || n >= MAX_PATH) return -1;
    if (buf[n - 1] != '\\') {
        buf[n++] = '\\';
        buf[n] = 0;
    }
    return CopyText(out, outSize, buf) ? 0 : -1;
}

// ---- Directory searches -----------------------------------------------------------

namespace {

struct Search {
    HANDLE find = INVALID_HANDLE_VALUE;
};

int Deliver(const WIN32_FIND_DATAW& d, char* nameOut, size_t nameOutSize, AvU8* record, AvU32* sizeOut) {
    FILETIME local;
    WORD date = 0, time = 0;
    if (FileTimeToLocalFileTime(&d.ftLastWriteTime, &local)) FileTimeToDosDateTime(&local, &date, &time);
    const AvU32 size = d.nFileSizeHigh ? 0xFFFFFFFFu : d.nFileSizeLow;
    // A name the code page cannot represent keeps '?' in place of what it
    // cannot: no such file can be opened, so the object is reported as one
    // that cannot be scanned, never taken for another.
    char name[256];
    PortAnsiName(d.cFileName, name, sizeof name);
    if (!name[0]) CopyText(name, sizeof name, "?");
    WriteU32LE(record + kFindSizeOffset, size);
    WriteU32LE(record + kFindAttrOffset, d.dwFileAttributes);
    WriteU16LE(record + kFindTimeOffset, time);
    WriteU16LE(record + kFindDateOffset, date);
    CopyText(reinterpret_cast<char*>(record + kFindNameOffset), 256, name);
    if (nameOut) CopyText(nameOut, nameOutSize, name);
    if (sizeOut) *sizeOut = size;
    return (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

// Volume labels and device entries are not part of a walk, nor are links
// to directories elsewhere (junctions, symbolic links, mount points).
bool Wanted(const WIN32_FIND_DATAW& d) {
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return false;
    return PortWalkTakesEntry(d.dwFileAttributes, (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0);
}

Search* SearchOf(AvBuffer* ctx, const AvU8* record) {
    AvU32 link = ReadU32LE(record + kFindLinkOffset);
    if (link == 0 || link > AvU32(kMaxOpenSearches)) return nullptr;
    return static_cast<Search*>(ctx->searches[link - 1]);
}

}  // namespace

int PortFindFirst(AvBuffer* ctx, char* nameOut, size_t nameOutSize, AvU8* record, const char* pattern,
                  AvU32* sizeOut, bool* unreadable) {
    if (unreadable) *unreadable = false;
    if (!ctx || !record || !pattern) return 0;
    WriteU32LE(record + kFindLinkOffset, 0);
    std::wstring w;
    if (!PortWidePath(pattern, &w)) {
        if (unreadable) *unreadable = true;
        return 0;
    }
    WIN32_FIND_DATAW d;
    HANDLE f = FindFirstFileW(w.c_str(), &d);
    if (f == INVALID_HANDLE_VALUE) {
        // Nothing matched is an empty result; anything else (a missing
        // directory, no access) means the directory cannot be read.
        const DWORD e = GetLastError();
        if (unreadable) *unreadable = e != ERROR_FILE_NOT_FOUND && e != ERROR_NO_MORE_FILES;
        return 0;
    }
    while (!Wanted(d)) {
        if (!FindNextFileW(f, &d)) {
            FindClose(f);
            return 0;
        }
    }
    int slot = -1;
    for (int i = 0; i < kMaxOpenSearches; ++i) {
        if (!ctx->searches[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        FindClose(f);
        if (unreadable) *unreadable = true;
        return 0;
    }
    auto* s = new Search();
    s->find = f;
    ctx->searches[slot] = s;
    WriteU32LE(record + kFindLinkOffset, AvU32(slot + 1));
    return Deliver(d, nameOut, nameOutSize, record, sizeOut);
}

int PortFindNext(AvBuffer* ctx, char* nameOut, size_t nameOutSize, AvU8* record, AvU32* sizeOut) {
    if (!ctx || !record) return 0;
    Search* s = SearchOf(ctx, record);
    if (!s) return 0;
    WIN32_FIND_DATAW d;
    do {
        if (!FindNextFileW(s->find, &d)) return 0;
    } while (!Wanted(d));
    return Deliver(d, nameOut, nameOutSize, record, sizeOut);
}

void PortFindClose(AvBuffer* ctx, AvU8* record) {
    if (!ctx || !record) return;
    AvU32 link = ReadU32LE(record + kFindLinkOffset);
    if (link == 0 || link > AvU32(kMaxOpenSearches)) return;
    auto* s = static_cast<Search*>(ctx->searches[link - 1]);
    if (s) {
        FindClose(s->find);
        delete s;
    }
    ctx->searches[link - 1] = nullptr;
    WriteU32LE(record + kFindLinkOffset, 0);
}

void PortFindCloseAll(AvBuffer* ctx) {
    if (!ctx) return;
    for (void*& p : ctx->searches) {
        auto* s = static_cast<Search*>(p);
        if (s) {
            FindClose(s->find);
            delete s;
        }
        p = nullptr;
    }
}

// ---- Drives and clock --------------------------------------------------------------

int PortDriveType(AvBuffer*, char letter, AvFileHandle handle) {
    if (handle != AV_NO_FILE) return -1;
    char root[4] = {letter, ':', '\\', 0};
    switch (GetDriveTypeA(root)) {
    case DRIVE_REMOVABLE: return AV_DRIVE_REMOVABLE;
    case DRIVE_FIXED: return AV_DRIVE_FIXED;
    case DRIVE_REMOTE: return AV_DRIVE_REMOTE;
    case DRIVE_CDROM: return AV_DRIVE_CDROM;
    case DRIVE_RAMDISK: return AV_DRIVE_RAMDISK;
    default: return AV_DRIVE_OTHER;
    }
}

void PortNowDos(AvU16* dosDate, AvU16* dosTime) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    int year = t.wYear < 1980 ? 1980 : t.wYear;
    if (dosDate) *dosDate = AvU16(((year - 1980) << 9) | (t.wMonth << 5) | t.wDay);
    if (dosTime) *dosTime = AvU16((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
}

// ---- Host window and console ----------------------------------------------------------

AvUPtr PortSendHostMessage(AvWindow window, AvU16 code, AvBuffer* ctx) {
    if (!window) return 0;
    return AvUPtr(SendMessageA(reinterpret_cast<HWND>(window), AV_NOTIFY_MESSAGE, WPARAM(code), LPARAM(ctx)));
}

void PortConsoleWrite(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

static bool StdinIsConsole() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    return in != INVALID_HANDLE_VALUE && in != nullptr && GetConsoleMode(in, &mode);
}

int PortConsoleReadKey() {
    if (StdinIsConsole()) return _getch();
    int c = std::getchar();
    return c == EOF ? -1 : c;
}

int PortConsolePollKey() {
    if (!StdinIsConsole()) return -1;
    return _kbhit() ? _getch() : -1;
}

}  // namespace av
