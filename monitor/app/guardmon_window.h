// TGuardmonWindow: the monitor's main window. It reads the configuration,
// runs the start-up memory scan and the server update while it is set up,
// registers with the monitor driver, lives minimised in the notification
// area, shows four status lines and a button that switches monitoring off
// and on, and hands the driver's detections to the detection handler.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "config_win32.h"
#include "detection_handler.h"
#include "detection_win32.h"
#include "frame.h"
#include "monitor_driver.h"

namespace guardmon {

class ProcessBarDialog;

class GuardmonWindow : public owl::FrameWindow {
public:
    explicit GuardmonWindow(const char* title);
    ~GuardmonWindow() override;

    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    void SetupWindow() override;
    const char* GetClassName() override;
    void GetWindowClass(WNDCLASSEXA& wc) override;
    bool CanClose() override;
    void Paint(HDC dc, bool erase, const RECT& rect) override;

    // ToggleMonitoring: switches monitoring off or on (buttons, driver,
    // sound) and repaints.
    void ToggleMonitoring();
    bool MonitoringDisabled() const { return disabled_; }

private:
    // Handlers.
    void EvSize(UINT sizeType, SIZE clientSize);
    void EvGetMinMaxInfo(MINMAXINFO& info);
    bool EvQueryEndSession();
    void EvEndSession(bool ending);
    void EvTimer(UINT id);
    LRESULT EvCloseMessage(WPARAM, LPARAM);
    LRESULT EvDriverDetection(WPARAM, LPARAM block);
    LRESULT EvAvNotify(WPARAM code, LPARAM handle);
    LRESULT EvTray(WPARAM, LPARAM mouseMessage);
    LRESULT EvDriverStart(WPARAM, LPARAM);
    // The driver's process has ended: starts and connects it again.
    LRESULT EvDriverGone(WPARAM, LPARAM);
    void CmAbout();
    void CmCustomerHelp();
    void CmUpdates();
    void CmSwitchButton();
    void CmSwitchTray();
    void CmProperties();
    void CmRestore();
    void CmTerminate();

    // Steps of the set-up.
    // False when its progress box cannot be made (the scan does not run).
    bool ScanMemoryAtStart();
    void RunServerUpdate();
    void MakeButtons();
    void PlaceButtons();
    void AddTrayIcon();
    void RemoveTrayIcon();
    // Opens the driver (starting the driver program of its folder when no
    // driver answers, and waiting a few seconds for it), checks its
    // version, registers, sends the options and the switch's pause, and
    // watches the driver's process; 0 on failure (badDriverVersion_ tells
    // which).
    int ConnectDriver();
    // Waits (in the thread pool) for the end of the driver's process.
    void WatchDriverProcess();
    void StopWatchingDriverProcess();
    // The driver is missing or of another version: says so and ends.
    void DriverFailed();
    // The boxes of the start (downloaded data refused or waiting, the
    // server update's result), shown once the driver has been asked to
    // watch.
    void ShowStartNotices();
    // Gives back the switch's pause, releases the registration and closes
    // the handle; nothing when no driver is open.
    void ReleaseDriver();

    bool setUp_ = false;          // painting starts once the set-up has run
    bool skipNextPaint_ = false;  // "Don't repaint": the updater is starting
    bool disabled_ = false;
    bool badDriverVersion_ = false;
    bool scanningMemory_ = false;
    int lineHeight_ = 0;
    int margin_ = 0;  // LOGPIXELSX / 8
    HWND disableButton_ = nullptr;
    HWND enableButton_ = nullptr;
    HMENU popupMenu_ = nullptr;
    HBRUSH background_ = nullptr;
    HBITMAP backgroundBitmap_ = nullptr;
    NOTIFYICONDATAA tray_{};
    ProcessBarDialog* progress_ = nullptr;

    ConfigControl config_;
    av::MonitorDriverHandle driver_;
    HANDLE driverProcess_ = nullptr;
    HANDLE driverWait_ = nullptr;
    std::unique_ptr<Win32DetectionHost> host_;
    std::unique_ptr<mon::DetectionHandler> handler_;
};

}  // namespace guardmon
