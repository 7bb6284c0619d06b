// The frame's ScanWindowRegistry (the open scan windows by the window handle
// of their MDI child) and the application's ScanManager (the register of
// scan windows and their running state, and the count of running scans).
//
// Both hold plain pointers to scan windows and never own them: a scan window
// removes itself from both when it is destroyed (ScanWindowCore::Destroy),
// before anything of it is freed. Lookups made after that find nothing, so
// a caller that walks the registry while windows close (First, then After)
// never reaches a destroyed window: After of a window that is no longer
// registered is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace av::desk {

class ScanWindowCore;

class ScanWindowRegistry {
public:
    // Adds an entry at the tail; flag 1 = the window takes part in option
    // changes (Load Options).
    void Add(uintptr_t key, ScanWindowCore* window, int flag);
    void Remove(uintptr_t key);
    void RemoveWindow(const ScanWindowCore* window);
    ScanWindowCore* Find(uintptr_t key) const;
    ScanWindowCore* First() const;
    ScanWindowCore* After(const ScanWindowCore* window) const;
    int Flag(const ScanWindowCore* window) const;  // 0 for a window not registered
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        uintptr_t key;
        ScanWindowCore* window;
        int flag;
    };
    std::vector<Entry> entries_;
};

// Program-wide: the monitor pause and the busy state around the running
// scans, which the manager asks for through these calls.
class ScanManager {
public:
    void RegisterScanner(ScanWindowCore* window);
    void UnregisterScanner(ScanWindowCore* window);
    bool IsRegistered(const ScanWindowCore* window) const;
    bool IsScanRunning(const ScanWindowCore* window) const;
    // ScanStarting (which opens the result list), then the running flag.
    void SetScanRunning(ScanWindowCore* window);
    // ScanStopped (which closes the result list), then the flag cleared.
    void SetScanStopped(ScanWindowCore* window);
    size_t Count() const { return windows_.size(); }

    // The running-scan count: the first scan to start pauses the monitor
    // and makes the application busy, the last to end undoes both (the
    // caller does the pausing; these say when).
    bool ScanBegins() { return runningScans_++ == 0; }
    bool ScanEnds() { return runningScans_ > 0 && --runningScans_ == 0; }
    uint16_t RunningScans() const { return runningScans_; }

private:
    std::vector<ScanWindowCore*> windows_;
    uint16_t runningScans_ = 0;
};

}  // namespace av::desk
