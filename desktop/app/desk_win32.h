// The Win32 side of the scan cores' interfaces (desktop/core): files on DOS
// paths, drives and directory search, and the program's string table.
#pragma once

#include <windows.h>

#include <string>

#include "desk_files.h"
#include "desk_strings.h"
#include "scan_window.h"

namespace av {

// DeskFiles over CreateFile/ReadFile/WriteFile. Handles are the system's
// HANDLEs (INVALID_HANDLE_VALUE is kNoHandle), so the engine's open file
// handle of a back-up notification reads through the same calls. Files
// made for writing share reading, and files opened for reading share
// writing too, so a report can read a result list that its scan still holds
// open. Bytes go to the file exactly as given.
class Win32DeskFiles : public desk::DeskFiles {
public:
    bool Exists(const char* path) override;
    desk::DeskHandle CreateTruncate(const char* path) override;
    desk::DeskHandle CreateNew(const char* path) override;
    desk::DeskHandle OpenRead(const char* path) override;
    desk::DeskHandle OpenAppend(const char* path) override;
    long Read(desk::DeskHandle file, void* bytes, size_t count) override;
    long Write(desk::DeskHandle file, const void* bytes, size_t count) override;
    bool SeekToStart(desk::DeskHandle file) override;
    bool Close(desk::DeskHandle file) override;
    bool Remove(const char* path) override;
};

// Drives by GetLogicalDrives and GetDriveType (removable 64, fixed 80,
// remote, CD-ROM and RAM disk 96, anything else 0) and the directory search
// by FindFirstFile, which lists hidden and system entries too.
class Win32TreeDisk : public desk::TreeDisk {
public:
    void GetDrives(uint8_t kinds[26]) override;
    int FindFirst(const char* pattern, desk::TreeSearch& search, std::string& name) override;
    int FindNext(desk::TreeSearch& search, std::string& name) override;
    void FindClose(desk::TreeSearch& search) override;
};

// The texts of the program's string table (`module`: none for the
// program itself).
class ResourceDeskStrings : public desk::DeskStrings {
public:
    explicit ResourceDeskStrings(HINSTANCE module = nullptr) : module_(module) {}
    std::string Load(uint16_t id) const override;

private:
    HINSTANCE module_;
};

}  // namespace av
