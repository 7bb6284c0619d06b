// The file operations of the desktop's scan cores (result list, report,
// samples). Paths are DOS paths; handles are the system's file handles
// (HANDLE on Windows), so the engine's open file handle of a back-up
// notification can be read through the same interface. Bytes are written as
// given: the cores produce the exact bytes of their text files (line ends
// included) and the implementation never translates them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av::desk {

using DeskHandle = intptr_t;
constexpr DeskHandle kNoHandle = -1;

class DeskFiles {
public:
    virtual ~DeskFiles() = default;
    // True when the file's attributes can be read (it exists).
    virtual bool Exists(const char* path) = 0;
    // Creates the file or truncates it, for reading and writing.
    virtual DeskHandle CreateTruncate(const char* path) = 0;
    // Creates the file only when no file of that name exists.
    virtual DeskHandle CreateNew(const char* path) = 0;
    virtual DeskHandle OpenRead(const char* path) = 0;
    // Opens the file for appending, creating it when missing.
    virtual DeskHandle OpenAppend(const char* path) = 0;
    // Bytes read (0 at the end), -1 on error.
    virtual long Read(DeskHandle file, void* bytes, size_t count) = 0;
    // Bytes written, -1 on error.
    virtual long Write(DeskHandle file, const void* bytes, size_t count) = 0;
    virtual bool SeekToStart(DeskHandle file) = 0;
    virtual bool Close(DeskHandle file) = 0;
    virtual bool Remove(const char* path) = 0;
};

// Writes all bytes; false when the file took fewer.
bool WriteAll(DeskFiles& files, DeskHandle file, const void* bytes, size_t count);

}  // namespace av::desk
