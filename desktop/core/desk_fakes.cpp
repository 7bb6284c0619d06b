/*
 * Test doubles that keep everything in maps the test can inspect. A file handle stands for a path
 * and a position while the bytes stay in `files`, so handles on one path share contents, and the
 * contents outlive Close. The engine fake logs its scan calls and then runs the test's hook, or
 * gives a fixed answer when none is set. Send stores a notice per handle, which the getters return
 * during the callback.
 */
#include "desk_fakes.h"

#include <algorithm>
#include <cstring>

namespace av::desk::test {

DeskHandle MemoryFiles::Add(const std::string& path, bool append) {
    // Handle numbers only count up, so a closed handle is not mistaken for a later one.
    DeskHandle h = next_++;
    open_[h] = {path, append ? files[path].size() : 0, append};
    return h;
}

DeskHandle MemoryFiles::CreateTruncate(const char* path) {
    if (refuseCreate.count(path)) return kNoHandle;
    files[path].clear();
    return Add(path, false);
}

DeskHandle MemoryFiles::CreateNew(const char* path) {
    if (refuseCreate.count(path) || files.count(path)) return kNoHandle;
    // Indexing the map makes an empty entry, so the file exists before its first write.
    files[path];
    return Add(path, false);
}

DeskHandle MemoryFiles::OpenRead(const char* path) {
    if (!files.count(path)) return kNoHandle;
    return Add(path, false);
}

DeskHandle MemoryFiles::OpenAppend(const char* path) {
    if (refuseCreate.count(path)) return kNoHandle;
    files[path];
    return Add(path, true);
}

long MemoryFiles::Read(DeskHandle file, void* bytes, size_t count) {
    auto it = open_.find(file);
    if (it == open_.end() || failReads) return -1;
    const std::string& data = files[it->second.path];
    // The inner min keeps the subtraction from wrapping when the file has shrunk below the
    // position: with 3 bytes and position 5 it is 3 - 3, so nothing is read.
    size_t n = std::min(count, data.size() - std::min(data.size(), it->second.pos));
    std::memcpy(bytes, data.data() + it->second.pos, n);
    it->second.pos += n;
    return long(n);
}

long MemoryFiles::Write(DeskHandle file, const void* bytes, size_t count) {
    auto it = open_.find(file);
    if (it == open_.end()) return -1;
    size_t n = count;
    if (writeBudget >= 0) {
        // With a budget of 10, a write of 8 succeeds, the next write of 8 takes only 2, and the
        // one after returns -1. A negative budget means no limit.
        n = std::min(n, size_t(writeBudget));
        writeBudget -= long(n);
        if (n == 0) return -1;
    }
    std::string& data = files[it->second.path];
    // Moving to the end before each write keeps bytes that another handle has added meanwhile.
    if (it->second.append) it->second.pos = data.size();
    // The file grows only when the write passes its end; a write inside it replaces bytes and
    // keeps the rest.
    if (data.size() < it->second.pos + n) data.resize(it->second.pos + n);
    std::memcpy(&data[it->second.pos], bytes, n);
    it->second.pos += n;
    return long(n);
}

bool MemoryFiles::SeekToStart(DeskHandle file) {
    auto it = open_.find(file);
    if (it == open_.end()) return false;
    it->second.pos = 0;
    return true;
}

bool MemoryFiles::Close(DeskHandle file) { return open_.erase(file) != 0; }

uint32_t FakeScanEngine::Send(AvBuffer* handle, uint16_t code, const Notice& notice) {
    // Must be stored before notify runs, because the callback reads the names and flags through
    // the getters.
    current_[handle] = notice;
    return notify ? notify(code, handle) : 0xEEEE;
}

std::string FakeScanEngine::Name(AvBuffer* handle) const {
    // Undoes the factor of Handle: Handle(100) has address 1600 and is logged as "100".
    return std::to_string(reinterpret_cast<uintptr_t>(handle) / 16);
}

AvU16 FakeScanEngine::DupAvBuffer(AvBuffer** duplicate, AvBuffer* source) {
    (void)source;
    if (failDuplicate) {
        *duplicate = nullptr;
        return AV_ERR_NO_MEMORY;
    }
    *duplicate = Handle(nextDuplicate_++);
    // Counted only on success, so the count is back at 0 once each duplicate made has been freed.
    ++liveDuplicates;
    return 0;
}

AvU16 FakeScanEngine::FreeDupAvBuffer(AvBuffer* duplicate) {
    // Freeing null is logged but leaves the count alone.
    if (duplicate) --liveDuplicates;
    calls.push_back("free " + Name(duplicate));
    return 0;
}

AvU16 FakeScanEngine::SetUIBuffer(AvBuffer* handle, void* uiBuffer) {
    ui_[handle] = uiBuffer;
    return 0;
}

void* FakeScanEngine::GetUIBuffer(AvBuffer* handle) {
    auto it = ui_.find(handle);
    return it == ui_.end() ? nullptr : it->second;
}

// Only logs the call; the scripted totals keep their values.
AvU16 FakeScanEngine::ResetTotals(AvBuffer* handle) {
    calls.push_back("reset " + Name(handle));
    return 0;
}

// The handle is ignored, so all handles report the same totals.
AvU32 FakeScanEngine::GetTotals(AvBuffer*, AvU16 code) {
    auto it = totals.find(code);
    return it == totals.end() ? 0 : it->second;
}

AvU16 FakeScanEngine::ScanFile(AvBuffer* handle, const char* path, AvFileHandle) {
    calls.push_back("file " + Name(handle) + " " + path);
    return onScanFile ? onScanFile(handle, path) : AvU16(8);
}

AvU16 FakeScanEngine::ScanDirectoryFirst(AvBuffer* handle, char* pathBuffer) {
    calls.push_back("first " + Name(handle) + " " + pathBuffer);
    return onDirectoryFirst ? onDirectoryFirst(handle, pathBuffer) : AvU16(0);
}

AvU16 FakeScanEngine::ScanDirectoryNext(AvBuffer* handle, char* pathBuffer) {
    calls.push_back("next " + Name(handle));
    // Without a script the walk ends at the first step, so a loop over directories stops.
    return onDirectoryNext ? onDirectoryNext(handle, pathBuffer) : AvU16(AV_WALK_DONE);
}

AvU16 FakeScanEngine::ScanBoot(AvBuffer* handle, char driveLetter) {
    calls.push_back("boot " + Name(handle) + " " + driveLetter);
    return onScanBoot ? onScanBoot(handle, driveLetter) : AvU16(8);
}

AvU16 FakeScanEngine::NewDrive(AvBuffer* handle, AvU16 driveType) {
    calls.push_back("drive " + Name(handle) + " " + std::to_string(driveType));
    return 0;
}

}  // namespace av::desk::test
