// The window side of detection handling: reading the driver's block from
// this process's memory, the prompt (TAsk_User), and the DetectionHost that
// ties the portable handler to the engine, the driver and the boxes.
#pragma once

#include <windows.h>

#include "detection.h"
#include "detection_handler.h"
#include "dialog.h"
#include "monitor_driver.h"

namespace guardmon {

// True when [address, address + size) lies in committed read-write memory of
// one allocation that no loaded module, heap or the calling thread's stack
// owns (see ProcessMemory).
bool DriverMayOwnMemory(uint64_t address, size_t size);

// This process's memory, read and written through the system so that an
// address that is not mapped fails instead of faulting. The address arrives
// in a window message that any program on the desktop can post, so only
// memory the driver can have handed over is touched: committed, readable and
// writable pages of one allocation that is neither part of a loaded module,
// nor one of the process's heaps, nor the calling thread's stack. Anything
// else fails as unreadable, and the event is dropped without a write.
class ProcessMemory : public mon::DetectionMemory {
public:
    bool Read(uint64_t address, void* out, size_t size) override;
    bool WriteByte(uint64_t address, uint8_t value) override;
};

// TAsk_User: dialog 9, without owner, centred on the screen on light grey
// and brought to the foreground. Its result is 4 (Ignore, 101), 3 (Cure,
// 102) or 2 (Delete or Restore Boot, 103); Escape and the close box do
// nothing.
class AskUserDialog : public owl::Dialog {
public:
    explicit AskUserDialog(const mon::DetectionRecord& record);
    ~AskUserDialog() override;

    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    void SetupWindow() override;

private:
    void CmIgnore() { Destroy(mon::kAnswerIgnore); }
    void CmCure() { Destroy(mon::kAnswerCure); }
    void CmDelete() { Destroy(mon::kAnswerDelete); }
    void Nothing() {}
    HBRUSH CtlColor(HDC dc, HWND control, UINT type);

    const mon::DetectionRecord& record_;
    HBRUSH background_ = nullptr;
};

// The DetectionHost of the main window.
class Win32DetectionHost : public mon::DetectionHost {
public:
    // `window` is the main window (owner of the result boxes, repainted when
    // the counters change); `driver` the registered driver handle.
    Win32DetectionHost(HWND window, av::MonitorDriverHandle& driver) : window_(window), driver_(driver) {}

    const char* Text(int id) override;
    void SoundAlarm(int alarmKind, const char* name, const char* object) override;
    int AskUser(const mon::DetectionRecord& record) override;
    void ShowTooMany() override;
    uintptr_t FocusOwner() override;
    void RestoreFocus(uintptr_t window) override;
    void SetPreCure(uint16_t action) override;
    void PauseDriver() override;
    void ResumeDriver() override;
    bool ClearReadOnly(const char* path) override;
    void RestoreReadOnly(const char* path) override;
    uint16_t ScanFile(const char* path) override;
    uint16_t ScanBoot(char drive) override;
    void ShowResult(const std::string& text) override;
    void ShowUnscannable(const char* path) override;
    void StatusChanged() override;

private:
    HWND window_;
    av::MonitorDriverHandle& driver_;
};

}  // namespace guardmon
