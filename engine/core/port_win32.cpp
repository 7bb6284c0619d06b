// Win32 back end of the port layer.
#include <windows.h>
#include <conio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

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

// Whether a component of the path (not "." or "..") ends in a dot or a
// space: the system's normalisation drops those, and the path would name
// another file (a folder "A." would be listed as its twin "A").
bool HasComponentEndingInDotOrSpace(const std::wstring& w) {
    size_t start = 0;
    for (size_t i = 0; i <= w.size(); ++i) {
        if (i < w.size() && w[i] != L'\\' && w[i] != L'/') continue;
        const size_t n = i - start;
        if (n > 0 && (w[i - 1] == L'.' || w[i - 1] == L' ')) {
            const bool dots = (n == 1 && w[start] == L'.') || (n == 2 && w[start] == L'.' && w[start + 1] == L'.');
            if (!dots) return true;
        }
        start = i + 1;
    }
    return false;
}

// The directory a path that does not start at a drive's root is taken
// from: the current directory ("" for one starting with a backslash: the
// current drive's root), or the drive's own current directory for "X:name".
bool BaseOf(const std::wstring& w, std::wstring* base, size_t* restAt) {
    auto full = [](const wchar_t* what, std::wstring* out) {
        const DWORD need = GetFullPathNameW(what, 0, nullptr, nullptr);
        if (need == 0) return false;
        std::wstring text(need, L'\0');
        const DWORD got = GetFullPathNameW(what, need, text.data(), nullptr);
        if (got == 0 || got >= need) return false;
        text.resize(got);
        *out = std::move(text);
        return true;
    };
    if (w.size() >= 2 && w[1] == L':') {
        *restAt = 2;
        const wchar_t drive[3] = {w[0], L':', 0};
        return full(drive, base);
    }
    *restAt = 0;
    if (!w.empty() && (w[0] == L'\\' || w[0] == L'/')) return full(L"\\", base);
    return full(L".", base);
}

// The \\?\ form of a path, made absolute and with its "." and ".."
// components resolved here: the system does not normalise that form, and
// its normalisation would drop trailing dots and spaces of the names.
bool LongForm(const std::wstring& path, std::wstring* out) {
    std::wstring w = path;
    for (wchar_t& c : w)
        if (c == L'/') c = L'\\';
    std::wstring root;
    size_t rest = 0;
    if (w.rfind(L"\\\\", 0) == 0) {
        // \\server\share\...: the share is the root.
        size_t server = w.find(L'\\', 2);
        size_t share = server == std::wstring::npos ? std::wstring::npos : w.find(L'\\', server + 1);
        if (server == std::wstring::npos || server == 2) return false;
        if (share == std::wstring::npos) share = w.size();
        root = L"\\\\?\\UNC\\" + w.substr(2, share - 2);
        rest = share;
    } else if (w.size() >= 3 && w[1] == L':' && w[2] == L'\\') {
        root = L"\\\\?\\" + w.substr(0, 2);
        rest = 2;
    } else {
        std::wstring base;
        size_t restAt = 0;
        if (!BaseOf(w, &base, &restAt)) return false;
        if (!base.empty() && base.back() != L'\\') base += L'\\';
        const std::wstring joined = base + w.substr(restAt);
        const bool atRoot = joined.size() >= 3 && joined[1] == L':' && joined[2] == L'\\';
        const bool onShare = joined.rfind(L"\\\\", 0) == 0 && joined.rfind(L"\\\\?\\", 0) != 0 &&
                             joined.rfind(L"\\\\.\\", 0) != 0;
        if (!atRoot && !onShare) return false;
        return LongForm(joined, out);
    }
    std::vector<std::wstring> parts;
    for (size_t i = rest; i <= w.size();) {
        size_t next = w.find(L'\\', i);
        if (next == std::wstring::npos) next = w.size();
        const std::wstring part = w.substr(i, next - i);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        i = next + 1;
    }
    *out = root;
    for (const std::wstring& part : parts) *out += L"\\" + part;
    if (parts.empty() || w.back() == L'\\') *out += L'\\';
    return true;
}

}  // namespace

bool PortWidePath(const char* name, std::wstring* out) {
    if (!name || !out || PortPathIsShortened(name)) return false;
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 0) return false;
    std::wstring w(size_t(n), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, w.data(), n) != n) return false;
    w.resize(size_t(n - 1));
    if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) {
        *out = std::move(w);
        return true;
    }
    // Paths near MAX_PATH and beyond, and paths with a name that ends in a
    // dot or a space, take the \\?\ form: it has no length limit and keeps
    // every name as it is.
    if (w.size() < MAX_PATH - 12 && !HasComponentEndingInDotOrSpace(w)) {
        *out = std::move(w);
        return true;
    }
    return LongForm(w, out);
}

bool PortAnsiName(const wchar_t* name, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = 0;
    if (!name) return false;
    // No best-fit mapping: a name that would come out as another name (o
    // for ő) is not representable. UTF-8 represents every character, but
    // not a lone surrogate.
    const bool utf8 = GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, name, -1, out,
                                int(outSize), utf8 ? nullptr : "?", utf8 ? nullptr : &usedDefault);
    if (n > 0) return !usedDefault;
    if (utf8 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
        n = WideCharToMultiByte(CP_ACP, 0, name, -1, out, int(outSize), nullptr, nullptr);
        if (n > 0) return false;
    }
    // Longer than the buffer in the code page.
    out[0] = 0;
    return false;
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

int64_t PortReadFileAt(AvFileHandle h, void* buffer, AvU32 n, int64_t offset) {
    if (h == AV_NO_FILE || !buffer || offset < 0 || PortSeekFile(h, offset, kSeekSet) < 0) return -1;
    return PortReadFile(h, buffer, n);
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
    PortDirectoryId directory;  // of the directory listed
    std::wstring folder;        // the directory listed, as the pattern names it, with its separator
    // Every long and short name of the listing, upper-cased, with how many
    // entries bear it: read when an entry is first to be reached under its
    // short name.
    bool namesRead = false;
    std::unordered_map<std::wstring, int> names;
};

std::wstring UpperName(const wchar_t* name) {
    std::wstring u = name;
    if (!u.empty()) {
        std::wstring out(u.size() * 2 + 2, L'\0');
        const int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, u.c_str(), int(u.size()), out.data(),
                                   int(out.size()));
        if (n > 0) {
            out.resize(size_t(n));
            return out;
        }
    }
    return u;
}

// The volume serial number and file index of what a path names; false when
// either cannot be read or is 0 (no true identity: Wine gives serial 0 on
// folders of other Unix file systems).
bool FileIdentity(const std::wstring& path, uint64_t* volume, uint64_t* index) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!read) return false;
    *volume = info.dwVolumeSerialNumber;
    *index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return *volume != 0 && *index != 0;
}

// Whether the entry's short name leads to the entry and to nothing else: no
// other entry of the listing bears it as its long or short name (compared
// as the file system compares, without case), and, where both identities
// can be read, it opens the file the long name opens. A short name that
// many entries share (two long names that differ only in case, on a folder
// or a Unix file system that tells them apart) or that another entry bears
// as its long name opens one of them only.
bool ShortNameLeadsToEntry(Search* s, const WIN32_FIND_DATAW& d) {
    if (!s) return false;
    if (!s->namesRead) {
        s->namesRead = true;
        WIN32_FIND_DATAW e;
        HANDLE f = FindFirstFileExW((s->folder + L"*").c_str(), FindExInfoStandard, &e, FindExSearchNameMatch, nullptr, 0);
        if (f == INVALID_HANDLE_VALUE) return false;
        do {
            const std::wstring longName = UpperName(e.cFileName);
            ++s->names[longName];
            if (e.cAlternateFileName[0]) {
                const std::wstring shortName = UpperName(e.cAlternateFileName);
                if (shortName != longName) ++s->names[shortName];
            }
        } while (FindNextFileW(f, &e));
        FindClose(f);
    }
    const auto it = s->names.find(UpperName(d.cAlternateFileName));
    if (it == s->names.end() || it->second != 1) return false;
    // The long name in the \\?\ form, which keeps a final dot or space.
    std::wstring folder = s->folder;
    if (folder.size() >= 3 && folder[1] == L':' && folder[2] == L'\\') folder = L"\\\\?\\" + folder;
    uint64_t longVolume = 0, longIndex = 0, shortVolume = 0, shortIndex = 0;
    if (FileIdentity(folder + d.cFileName, &longVolume, &longIndex) &&
        FileIdentity(s->folder + d.cAlternateFileName, &shortVolume, &shortIndex))
        return longVolume == shortVolume && longIndex == shortIndex;
    return true;
}

// The system's 128-bit file id of a handle (FILE_ID_INFO, from Windows 8
// on; the headers of the oldest system the suite targets do not have it).
struct FileIdInformation {
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];
};
constexpr auto kFileIdInformation = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);  // FileIdInfo

// The system's name of an open file, every link followed, however long
// (Wine's GetFinalPathNameByHandleW gives up past MAX_PATH): its length in
// characters, 0 when it cannot be read. The name has the system's own form;
// one directory always gets the same form, for it has one length.
DWORD ObjectName(HANDLE h, std::wstring* out) {
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (!query) return 0;
    struct Counted {  // UNICODE_STRING
        USHORT length, maximum;
        wchar_t* buffer;
    };
    std::vector<BYTE> info(sizeof(Counted) + 65536 + sizeof(wchar_t));
    ULONG used = 0;
    if (query(h, 1 /* ObjectNameInformation */, info.data(), ULONG(info.size()), &used) < 0) return 0;
    Counted name;
    std::memcpy(&name, info.data(), sizeof name);
    if (!name.buffer || name.length == 0) return 0;
    out->assign(name.buffer, name.length / sizeof(wchar_t));
    out->push_back(L'\0');
    return DWORD(out->size() - 1);
}

// The identity of a directory given as the wide path the file functions
// take: the 128-bit file id where the system has it, else the file index.
PortDirectoryId DirectoryIdentityW(std::wstring dir) {
    PortDirectoryId id;
    // A directory is opened without its trailing backslash (a root keeps it).
    while (dir.size() > 1 && (dir.back() == L'\\' || dir.back() == L'/') && dir[dir.size() - 2] != L':')
        dir.pop_back();
    HANDLE h = CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    FileIdInformation full;
    BY_HANDLE_FILE_INFORMATION basic;
    if (GetFileInformationByHandleEx(h, kFileIdInformation, &full, sizeof full)) {
        id.volume = full.volumeSerialNumber;
        std::memcpy(&id.fileLow, full.fileId, 8);
        std::memcpy(&id.fileHigh, full.fileId + 8, 8);
    } else if (GetFileInformationByHandle(h, &basic)) {
        id.volume = basic.dwVolumeSerialNumber;
        id.fileLow = (uint64_t(basic.nFileIndexHigh) << 32) | basic.nFileIndexLow;
    }
    // Without a volume number (Wine gives none on other Unix file systems),
    // the times of the directory go with its file index: a bind mount shows
    // one directory under another path.
    FILE_BASIC_INFO times;
    if (!id.NumberKnown() && GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times))
        id.stamp = uint64_t(times.ChangeTime.QuadPart) * 3 + uint64_t(times.CreationTime.QuadPart) * 5 +
                   uint64_t(times.LastWriteTime.QuadPart);
    // The path with every link followed, however long: under Wine, Unix
    // links show as plain folders and a drive may have no volume serial
    // number. Wine gives names that end in a dot or a space without it, so
    // the path of such a directory is taken only with its file index,
    // which tells it from its dot-less twin.
    const bool indexKnown = (id.fileHigh | id.fileLow) != 0;
    if (indexKnown || !HasComponentEndingInDotOrSpace(dir)) {
        std::wstring resolved(256, L'\0');
        DWORD n = GetFinalPathNameByHandleW(h, resolved.data(), DWORD(resolved.size()), FILE_NAME_NORMALIZED);
        if (n >= resolved.size()) {
            resolved.assign(size_t(n) + 1, L'\0');
            n = GetFinalPathNameByHandleW(h, resolved.data(), DWORD(resolved.size()), FILE_NAME_NORMALIZED);
        }
        if (n == 0 || n >= resolved.size()) n = ObjectName(h, &resolved);
        if (n > 0 && n < resolved.size()) {
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, resolved.data(), int(n), nullptr, 0, nullptr, nullptr);
            if (bytes > 0) {
                id.resolved.resize(size_t(bytes));
                WideCharToMultiByte(CP_UTF8, 0, resolved.data(), int(n), id.resolved.data(), bytes, nullptr, nullptr);
            }
        }
    }
    CloseHandle(h);
    return id;
}

int Deliver(Search* s, const WIN32_FIND_DATAW& d, char* nameOut, size_t nameOutSize, AvU8* record, AvU32* sizeOut) {
    FILETIME local;
    WORD date = 0, time = 0;
    if (FileTimeToLocalFileTime(&d.ftLastWriteTime, &local)) FileTimeToDosDateTime(&local, &date, &time);
    const AvU32 size = d.nFileSizeHigh ? 0xFFFFFFFFu : d.nFileSizeLow;
    // A name the code page cannot represent is given as the entry's short
    // name, the system's other name for the same entry, when it has one the
    // code page represents and that leads to this entry alone: everything
    // in a walk is then reached and acted on under that name. A directory
    // whose name begins with "." keeps its long name (a walk never enters
    // one). Without such a short name '?' stands in place of what the code
    // page cannot show: no such file can be opened, so the object (a
    // folder: the folder, once) is reported as one that cannot be scanned,
    // never taken for another.
    // A name holding a backslash or a slash (a host's file listed through
    // a mapped Unix folder) is not shown as it stands either: joined into a
    // path it would name another entry.
    char name[256];
    const bool shown = PortAnsiName(d.cFileName, name, sizeof name) && !std::strpbrk(name, "\\/");
    if (!shown) {
        const bool dotDirectory = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && d.cFileName[0] == L'.';
        char shortName[sizeof d.cAlternateFileName * 4];
        if (!dotDirectory && d.cAlternateFileName[0] && PortAnsiName(d.cAlternateFileName, shortName, sizeof shortName) &&
            !std::strpbrk(shortName, "\\/") && ShortNameLeadsToEntry(s, d))
            CopyText(name, sizeof name, shortName);
    }
    PortMaskSeparators(name);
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
    // The directory the pattern lists: the text before its last component.
    const size_t cut = w.find_last_of(L"\\/");
    if (cut != std::wstring::npos) {
        s->folder = w.substr(0, cut + 1);
        s->directory = DirectoryIdentityW(s->folder);
    }
    ctx->searches[slot] = s;
    WriteU32LE(record + kFindLinkOffset, AvU32(slot + 1));
    return Deliver(s, d, nameOut, nameOutSize, record, sizeOut);
}

int PortFindNext(AvBuffer* ctx, char* nameOut, size_t nameOutSize, AvU8* record, AvU32* sizeOut) {
    if (!ctx || !record) return 0;
    Search* s = SearchOf(ctx, record);
    if (!s) return 0;
    WIN32_FIND_DATAW d;
    do {
        if (!FindNextFileW(s->find, &d)) return 0;
    } while (!Wanted(d));
    return Deliver(s, d, nameOut, nameOutSize, record, sizeOut);
}

bool PortDirectoryIdentity(const char* path, PortDirectoryId* id) {
    if (!id) return false;
    *id = PortDirectoryId();
    std::wstring w;
    if (!path || !PortWidePath(path, &w)) return false;
    *id = DirectoryIdentityW(w);
    return id->NumberKnown() || !id->resolved.empty();
}

bool PortFindDirectoryIdentity(AvBuffer* ctx, const AvU8* record, PortDirectoryId* id) {
    if (!id) return false;
    *id = PortDirectoryId();
    const Search* s = ctx && record ? SearchOf(ctx, record) : nullptr;
    if (!s) return false;
    *id = s->directory;
    return id->NumberKnown() || !id->resolved.empty();
}

// Links to files are scanned under their own names here: the search does
// not tell them.
bool PortFindEntryIsFileLink(AvBuffer*, const AvU8*) { return false; }
bool PortLinkedFileBelow(const char*, const char*, char*, size_t) { return false; }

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
