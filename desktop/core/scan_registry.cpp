/*
 * Two plain lists of window pointers with linear searches. The registry keeps its entries in the
 * order they were added, and Find, First and After follow that order. The manager keeps one
 * pointer for each registered window, while the running flag itself lives in the window, so the
 * manager's state changes always pass through calls on that window.
 */
#include "scan_registry.h"

#include <algorithm>

#include "scan_window.h"

namespace av::desk {

// A null window is dropped, so null from Find means that no entry has the key. Keys are not
// compared here: with a key added twice, Find gives the older entry and Remove takes out both.
void ScanWindowRegistry::Add(uintptr_t key, ScanWindowCore* window, int flag) {
    if (window) entries_.push_back({key, window, flag});
}

void ScanWindowRegistry::Remove(uintptr_t key) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [key](const Entry& e) { return e.key == key; }),
                   entries_.end());
}

void ScanWindowRegistry::RemoveWindow(const ScanWindowCore* window) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [window](const Entry& e) { return e.window == window; }),
                   entries_.end());
}

ScanWindowCore* ScanWindowRegistry::Find(uintptr_t key) const {
    for (const Entry& e : entries_) {
        if (e.key == key) return e.window;
    }
    return nullptr;
}

ScanWindowCore* ScanWindowRegistry::First() const {
    return entries_.empty() ? nullptr : entries_.front().window;
}

// The position is looked up afresh by pointer on each call, so a walk holds no index that a
// removal could upset. With A, B, C registered, After(B) is C and After(C) is null.
ScanWindowCore* ScanWindowRegistry::After(const ScanWindowCore* window) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].window == window) {
            return i + 1 < entries_.size() ? entries_[i + 1].window : nullptr;
        }
    }
    return nullptr;
}

int ScanWindowRegistry::Flag(const ScanWindowCore* window) const {
    for (const Entry& e : entries_) {
        if (e.window == window) return e.flag;
    }
    return 0;
}

void ScanManager::RegisterScanner(ScanWindowCore* window) {
    if (!window || IsRegistered(window)) return;
    windows_.push_back(window);
    // Tested after the push, so a size of 1 means that the list was empty before.
    if (windows_.size() == 1) window->FirstScannerAdded();
    window->SetRunningFlag(false);
}

void ScanManager::UnregisterScanner(ScanWindowCore* window) {
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (!window || it == windows_.end()) return;
    windows_.erase(it);
    if (windows_.empty()) window->LastScannerRemoved();
    window->SetRunningFlag(false);
}

bool ScanManager::IsRegistered(const ScanWindowCore* window) const {
    return window && std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

bool ScanManager::IsScanRunning(const ScanWindowCore* window) const {
    return IsRegistered(window) && window->RunningFlag();
}

void ScanManager::SetScanRunning(ScanWindowCore* window) {
    if (!IsRegistered(window)) return;
    // The window opens its result list before its flag says that it is running.
    window->ScanStarting();
    window->SetRunningFlag(true);
}

void ScanManager::SetScanStopped(ScanWindowCore* window) {
    if (!IsRegistered(window)) return;
    window->ScanStopped();
    window->SetRunningFlag(false);
}

}  // namespace av::desk
