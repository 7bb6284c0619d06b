// Thin wrappers of the Windows file calls used across the programs. They
// report failure only through their results; nothing is shown.
#pragma once

#include <windows.h>

#include <cstddef>

namespace av {

constexpr size_t kFindNameSize = MAX_PATH;
enum : int { kFindNone = 0, kFindFile = 1, kFindDirectory = 2 };

// CreateFile for reading, sharing reads, open existing; INVALID_HANDLE_VALUE
// on failure.
HANDLE OpenFileRead(const char* name);
// Read and write, no sharing, open existing (the updater).
HANDLE OpenFileReadWrite(const char* name);
// Read and write, no sharing, create always (truncates).
HANDLE CreateFileReadWrite(const char* name);
// CloseHandle: non-zero on success.
int CloseFileHandle(HANDLE file);
// SetFilePointer with a 32-bit distance from FILE_BEGIN, FILE_CURRENT or
// FILE_END: the new position, or -1.
long SeekFile(HANDLE file, long distance, DWORD method);
// Bytes read; 0 on failure.
unsigned long ReadFileBytes(HANDLE file, void* buffer, unsigned long n);
// Bytes written; -1 on failure.
long WriteFileBytes(HANDLE file, const void* buffer, unsigned long n);
// The low 32 bits of the file's size, or -1.
long GetFileLength(HANDLE file);

// FindFirstFile: copies the found name (kFindNameSize bytes) and the low 32
// bits of its size; returns kFindNone (and *search = INVALID_HANDLE_VALUE),
// kFindFile or kFindDirectory.
int FindFirstEntry(char* nameOut, HANDLE* search, const char* pattern, unsigned long* sizeOut);
int FindNextEntry(char* nameOut, HANDLE search, unsigned long* sizeOut);
int FindCloseEntry(HANDLE search);

// A heap block of at most 65,535 bytes (the interface's sizes are 16-bit);
// null for a larger size or when memory is short. FreeBuffer takes null.
void* AllocBuffer(size_t size);
void FreeBuffer(void* block);

// The same as SeekFile and ReadFileBytes.
long SeekHandle(HANDLE file, long distance, DWORD method);
unsigned long ReadHandle(HANDLE file, void* buffer, unsigned long n);

// Creates or truncates a file for reading and writing in binary mode through
// the run-time library: its file descriptor, or -1.
int CreateBinaryFile(const char* name);
// Sets a run-time library file's length: truncates, or extends with zero
// bytes written in blocks of up to 128; the position stays. 0 or -1.
int SetHandleLength(int fd, long length);

// A file name in the temporary directory that does not exist yet
// ("AV" + a number + ".TMP"); `buffer` holds MAX_PATH bytes. 0, or -1 when
// none was made.
int MakeTempName(char* buffer);

}  // namespace av
