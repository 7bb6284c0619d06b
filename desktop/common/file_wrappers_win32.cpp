/*
 * Wraps Win32 file, search and memory calls, plus C runtime descriptors, behind small functions
 * that turn failures into plain return values. The HANDLE functions and the int descriptor
 * functions are separate families: a descriptor from CreateBinaryFile suits SetHandleLength, not
 * SeekFile or CloseFileHandle. A search begins with FindFirstEntry, continues with FindNextEntry
 * on the same handle until kFindNone, and ends with FindCloseEntry.
 */
#include "file_wrappers.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace av {

namespace {

constexpr size_t kMaxBuffer = 0xFFFF;
constexpr long kZeroBlock = 128;
constexpr int kTempTries = 1000;

int EntryKind(const WIN32_FIND_DATAA& fd) {
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kFindDirectory : kFindFile;
}

// Either output may be null when the caller doesn't need it. The size is the low 32 bits only.
void CopyFound(const WIN32_FIND_DATAA& fd, char* nameOut, unsigned long* sizeOut) {
    // lstrcpynA cuts a long name and still ends it with a null, so nameOut must hold kFindNameSize
    // bytes.
    if (nameOut) lstrcpynA(nameOut, fd.cFileName, int(kFindNameSize));
    if (sizeOut) *sizeOut = fd.nFileSizeLow;
}

}  // namespace

HANDLE OpenFileRead(const char* name) {
    return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Share mode 0 makes this open fail while another handle to the file is open, and blocks later
// opens until it is closed.
HANDLE OpenFileReadWrite(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

HANDLE CreateFileReadWrite(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

int CloseFileHandle(HANDLE file) { return CloseHandle(file) ? 1 : 0; }

long SeekFile(HANDLE file, long distance, DWORD method) {
    DWORD pos = SetFilePointer(file, distance, nullptr, method);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return long(pos);
}

unsigned long ReadFileBytes(HANDLE file, void* buffer, unsigned long n) {
    DWORD got = 0;
    // A failed read and the end of the file both give 0, so callers can't tell them apart here.
    if (!ReadFile(file, buffer, n, &got, nullptr)) return 0;
    return got;
}

long WriteFileBytes(HANDLE file, const void* buffer, unsigned long n) {
    DWORD done = 0;
    if (!WriteFile(file, buffer, n, &done, nullptr)) return -1;
    return long(done);
}

long GetFileLength(HANDLE file) {
    DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
    return long(size);
}

int FindFirstEntry(char* nameOut, HANDLE* search, const char* pattern, unsigned long* sizeOut) {
    WIN32_FIND_DATAA fd;
    *search = FindFirstFileA(pattern, &fd);
    // After kFindNone there is no search to close, and the outputs are untouched.
    if (*search == INVALID_HANDLE_VALUE) return kFindNone;
    CopyFound(fd, nameOut, sizeOut);
    return EntryKind(fd);
}

int FindNextEntry(char* nameOut, HANDLE search, unsigned long* sizeOut) {
    WIN32_FIND_DATAA fd;
    if (!FindNextFileA(search, &fd)) return kFindNone;
    CopyFound(fd, nameOut, sizeOut);
    return EntryKind(fd);
}

int FindCloseEntry(HANDLE search) { return FindClose(search) ? 1 : 0; }

void* AllocBuffer(size_t size) {
    // The size used to be cut to 16 bits, so a request of 65,536 bytes or
    // more handed out a small block; such a request now fails.
    if (size == 0 || size > kMaxBuffer) return nullptr;
    return std::malloc(size);
}

void FreeBuffer(void* block) { std::free(block); }

long SeekHandle(HANDLE file, long distance, DWORD method) { return SeekFile(file, distance, method); }

unsigned long ReadHandle(HANDLE file, void* buffer, unsigned long n) { return ReadFileBytes(file, buffer, n); }

int CreateBinaryFile(const char* name) {
    return _open(name, _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
}

// Shrinks with _chsize and grows by appending zeros; the file position is put back afterwards,
// even when the resize failed.
int SetHandleLength(int fd, long length) {
    if (length < 0) return -1;
    long pos = _lseek(fd, 0, SEEK_CUR);
    long end = _lseek(fd, 0, SEEK_END);
    if (pos < 0 || end < 0) return -1;
    int result = 0;
    if (length < end) {
        result = _chsize(fd, length) == 0 ? 0 : -1;
    } else {
        static const char zeros[kZeroBlock] = {};
        // Growing from 100 to 400 bytes writes blocks of 128, 128 and 44. A short write sets
        // result, which ends the loop.
        for (long left = length - end; left > 0 && result == 0;) {
            long n = left < kZeroBlock ? left : kZeroBlock;
            if (_write(fd, zeros, unsigned(n)) != n) result = -1;
            left -= n;
        }
    }
    if (_lseek(fd, pos, SEEK_SET) < 0) result = -1;
    return result;
}

// Finds an unused name but creates no file. The buffer must hold MAX_PATH characters.
int MakeTempName(char* buffer) {
    char dir[MAX_PATH];
    DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n >= sizeof dir) return -1;
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int i = 0; i < kTempTries; ++i) {
        // The mask keeps five hex digits, so the count wraps from FFFFF to 00000 and the base name
        // stays at seven characters.
        int len = std::snprintf(buffer, MAX_PATH, "%sAV%05lX.TMP", dir, (unsigned long)((seed + i) & 0xFFFFF));
        if (len <= 0 || len >= MAX_PATH) return -1;
        // Only "file not found" proves the name free; a missing directory or a denied query gives
        // another error and the next name is tried.
        if (GetFileAttributesA(buffer) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
            return 0;
    }
    buffer[0] = 0;
    return -1;
}

}  // namespace av
