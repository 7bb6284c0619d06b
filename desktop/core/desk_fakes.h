// Test doubles of the desktop cores' interfaces: an in-memory file system
// with failure injection, a scriptable engine, and a progress dialog that
// records what it was shown.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desk_files.h"
#include "scan_engine.h"
#include "ui_buffer.h"

namespace av::desk::test {

class MemoryFiles : public DeskFiles {
public:
    std::map<std::string, std::string> files;  // by path as given (DOS paths, exact case)
    std::set<std::string> refuseCreate;        // paths whose creation fails
    long writeBudget = -1;                     // bytes writes take before they fail
    bool failReads = false;

    bool Exists(const char* path) override { return files.count(path) != 0; }
    DeskHandle CreateTruncate(const char* path) override;
    DeskHandle CreateNew(const char* path) override;
    DeskHandle OpenRead(const char* path) override;
    DeskHandle OpenAppend(const char* path) override;
    long Read(DeskHandle file, void* bytes, size_t count) override;
    long Write(DeskHandle file, const void* bytes, size_t count) override;
    bool SeekToStart(DeskHandle file) override;
    bool Close(DeskHandle file) override;
    bool Remove(const char* path) override { return files.erase(path) != 0; }

    size_t OpenCount() const { return open_.size(); }

private:
    struct Open {
        std::string path;
        size_t pos = 0;
        bool append = false;
    };
    DeskHandle Add(const std::string& path, bool append);
    std::map<DeskHandle, Open> open_;
    DeskHandle next_ = 100;
};

// An engine whose answers the test scripts. Notifications are delivered by
// calling `notify` (the test wires it to the callback), with the getters
// returning what the notification set.
class FakeScanEngine : public ScanEngine {
public:
    struct Notice {
        std::string fileName, virusName, pathName;
        AvUPtr value = 0;
        AvU16 virusFlags = 0;
    };
    // Sends notification `code` for `handle` with the given payload; the
    // callback's answer is returned.
    uint32_t Send(AvBuffer* handle, uint16_t code, const Notice& notice);
    std::function<uint32_t(uint16_t, AvBuffer*)> notify;

    // Scripted scans: called with (handle, path); return the status.
    std::function<AvU16(AvBuffer*, const char*)> onScanFile;
    std::function<AvU16(AvBuffer*, char*)> onDirectoryFirst;
    std::function<AvU16(AvBuffer*, char*)> onDirectoryNext;
    std::function<AvU16(AvBuffer*, char)> onScanBoot;
    std::vector<std::string> calls;  // "file H path", "first H path", "next H", "boot H C", "drive H 80", ...
    std::map<AvU16, AvU32> totals;
    bool failDuplicate = false;
    int liveDuplicates = 0;

    AvU16 DupAvBuffer(AvBuffer** duplicate, AvBuffer* source) override;
    AvU16 FreeDupAvBuffer(AvBuffer* duplicate) override;
    AvU16 SetUIBuffer(AvBuffer* handle, void* uiBuffer) override;
    void* GetUIBuffer(AvBuffer* handle) override;
    AvU16 ResetTotals(AvBuffer* handle) override;
    AvU32 GetTotals(AvBuffer* handle, AvU16 code) override;
    AvU16 ScanFile(AvBuffer* handle, const char* path, AvFileHandle file) override;
    AvU16 ScanDirectoryFirst(AvBuffer* handle, char* pathBuffer) override;
    AvU16 ScanDirectoryNext(AvBuffer* handle, char* pathBuffer) override;
    AvU16 ScanBoot(AvBuffer* handle, char driveLetter) override;
    AvU16 NewDrive(AvBuffer* handle, AvU16 driveType) override;
    AvU16 versions[4] = {0, 0, 0, 0};  // engine version, data version, engine date, data date
    AvU16 GetEngineVersions(AvBuffer*, AvU16* ev, AvU16* dv, AvU16* ed, AvU16* dd) override {
        if (!ev || !dv || !ed || !dd) return 0;
        *ev = versions[0];
        *dv = versions[1];
        *ed = versions[2];
        *dd = versions[3];
        return 0;
    }
    AvU16 GetVirusFlags(AvBuffer* handle) override { return Current(handle).virusFlags; }
    const char* DllGetFileName(AvBuffer* handle) override { return Current(handle).fileName.c_str(); }
    const char* DllGetVirusName(AvBuffer* handle) override { return Current(handle).virusName.c_str(); }
    const char* DllGetPathName(AvBuffer* handle) override { return Current(handle).pathName.c_str(); }
    AvUPtr DllGetExtraLParam(AvBuffer* handle) override { return Current(handle).value; }

    // A handle the test names (it is never dereferenced).
    static AvBuffer* Handle(uintptr_t n) { return reinterpret_cast<AvBuffer*>(n * 16); }
    std::string Name(AvBuffer* handle) const;

private:
    Notice& Current(AvBuffer* handle) { return current_[handle]; }
    std::map<AvBuffer*, void*> ui_;
    std::map<AvBuffer*, Notice> current_;
    uintptr_t nextDuplicate_ = 100;
};

class RecordingProgress : public ProgressDialog {
public:
    std::vector<std::string> shown;  // "dir X", "file X", "virus X", "activity"
    void SetDirectoryText(const char* path) override { shown.push_back(std::string("dir ") + path); }
    void SetFileText(const char* path) override { shown.push_back(std::string("file ") + path); }
    void SetLastVirusText(const char* text) override { shown.push_back(std::string("virus ") + text); }
    void ToggleActivityText() override { shown.push_back("activity"); }
    std::vector<std::string> paced;  // "refresh", "show held"
    void Refresh() override { paced.push_back("refresh"); }
    void ShowHeldTexts() override { paced.push_back("show held"); }
};

}  // namespace av::desk::test
