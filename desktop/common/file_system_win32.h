// FileSystem over the Win32 file functions (paths handed to the system as
// they are).
#pragma once

#include "file_system.h"

namespace av {

class Win32FileSystem : public FileSystem {
public:
    bool Read(const char* path, std::string& out, size_t maxSize) override;
    bool Write(const char* path, const void* data, size_t size) override;
    bool CanRead(const char* path) override;
    bool Stat(const char* path, FileInfo& info) override;
    bool List(const char* directory, std::vector<DirectoryEntry>& out) override;
    bool MakeDirectory(const char* path) override;
    bool Remove(const char* path) override;
    bool RemoveFolder(const char* path) override;
    bool Copy(const char* from, const char* to) override;        // CopyFile, overwriting
    bool Replace(const char* from, const char* to) override;     // MoveFileEx with replace
    bool ShortPath(const char* path, std::string& out) override;  // GetShortPathName
    bool IsNtFamily() override;
    bool ReplaceAtReboot(const char* from, const char* to) override;
};

}  // namespace av
