/*
 * Maps each FileSystem operation to the ANSI Win32 calls. No handle outlives the method that
 * opened it and the class keeps no state, so calls may come in any order.
 */
#include <windows.h>

#include "file_system_win32.h"

namespace av {

namespace {

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

}  // namespace

bool Win32FileSystem::Read(const char* path, std::string& out, size_t maxSize) {
    out.clear();
    // Sharing only reads makes the open fail while another process has the file open for writing.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // The size is checked before the buffer is allocated, so a file over the limit costs no
    // memory.
    bool ok = GetFileSizeEx(h, &size) && uint64_t(size.QuadPart) <= maxSize;
    if (ok) {
        out.resize(size_t(size.QuadPart));
        DWORD got = 0;
        // An empty file skips ReadFile, and a read that returns fewer bytes than the size counts
        // as failure.
        ok = out.empty() || (ReadFile(h, &out[0], DWORD(out.size()), &got, nullptr) && got == out.size());
    }
    CloseHandle(h);
    if (!ok) out.clear();
    return ok;
}

bool Win32FileSystem::Write(const char* path, const void* data, size_t size) {
    // Share mode 0 keeps other processes from opening the file until it is closed.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = size == 0 || (WriteFile(h, data, DWORD(size), &done, nullptr) && done == size);
    // CloseHandle comes first so that it runs even when the write failed.
    return CloseHandle(h) && ok;
}

bool Win32FileSystem::CanRead(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool Win32FileSystem::Stat(const char* path, FileInfo& info) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    // Reads the attributes by name, without opening a handle to the file.
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return false;
    info.isDirectory = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.writeTime = Ticks(a.ftLastWriteTime);
    info.size = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    return true;
}

bool Win32FileSystem::List(const char* directory, std::vector<DirectoryEntry>& out) {
    out.clear();
    std::string pattern = directory;
    AppendBackslash(pattern);
    pattern += "*.*";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    // A drive's root has no "." or ".." entries, so an empty root reports ERROR_FILE_NOT_FOUND.
    // That counts as a successful, empty listing; other errors mean the directory cannot be
    // listed.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (!lstrcmpA(fd.cFileName, ".") || !lstrcmpA(fd.cFileName, "..")) continue;
        DirectoryEntry e;
        e.name = fd.cFileName;
        e.info.isDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.info.writeTime = Ticks(fd.ftLastWriteTime);
        e.info.size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        out.push_back(e);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return true;
}

bool Win32FileSystem::MakeDirectory(const char* path) { return CreateDirectoryA(path, nullptr) != FALSE; }

bool Win32FileSystem::Remove(const char* path) { return DeleteFileA(path) != FALSE; }

bool Win32FileSystem::RemoveFolder(const char* path) { return RemoveDirectoryA(path) != FALSE; }

// The last argument is bFailIfExists, so FALSE permits overwriting. CopyFile itself carries over
// the last-write time that FileSystem::Copy promises to keep.
bool Win32FileSystem::Copy(const char* from, const char* to) { return CopyFileA(from, to, FALSE) != FALSE; }

bool Win32FileSystem::Replace(const char* from, const char* to) {
    // Write-through delays the return until the move has reached the disk. Without
    // MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy and a
    // delete.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool Win32FileSystem::ShortPath(const char* path, std::string& out) {
    char buffer[MAX_PATH];
    DWORD n = GetShortPathNameA(path, buffer, sizeof buffer);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, and the buffer holds no usable path.
    if (n == 0 || n >= sizeof buffer) return false;
    out = buffer;
    return true;
}

bool Win32FileSystem::IsNtFamily() {
    OSVERSIONINFOA v;
    // GetVersionEx reads this size to learn which structure it was given and fails if it is not
    // set.
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    bool ok = GetVersionExA(&v) != FALSE;
#pragma GCC diagnostic pop
    return ok && v.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool Win32FileSystem::ReplaceAtReboot(const char* from, const char* to) {
    // True means only that the system accepted the request; `to` keeps its present content until
    // the restart.
    return MoveFileExA(from, to, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace av
