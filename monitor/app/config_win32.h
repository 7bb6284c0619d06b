// The monitor's configuration on Windows: the registry under
// HKEY_CURRENT_USER, the property sheet with its "Actions" and "Detection"
// pages, and the option block sent to the driver.
#pragma once

#include <windows.h>

#include <string>

#include "monitor_config.h"
#include "monitor_driver.h"
#include "propsheet.h"

namespace guardmon {

// ConfigRegistry over the Win32 registry, relative to HKEY_CURRENT_USER.
class Win32ConfigRegistry : public mon::ConfigRegistry {
public:
    ~Win32ConfigRegistry() override { Close(); }
    bool OpenForRead(const std::string& path) override;
    bool CreateForWrite(const std::string& path) override;
    bool QueryValue(const char* name, uint32_t* type, std::vector<uint8_t>& data, size_t maxSize) override;
    bool SetDword(const char* name, uint32_t value) override;
    void Close() override;

private:
    HKEY key_ = nullptr;
};

// Config_Control: the key path for the product name and the settings read
// from it.
struct ConfigControl {
    std::string path;
    mon::MonitorConfig config;
    void Load(const char* productName);
};

// Builds the option block from "What files to scan" and sends it; the
// status is not examined.
void SendDriverOptions(av::MonitorDriverHandle& driver, const mon::MonitorConfig& config);
// SendDriverOptions, then the three values into the registry (nothing is
// reported when the key cannot be made).
void SaveMonitorConfig(av::MonitorDriverHandle& driver, const ConfigControl& control);

// The pages keep the property sheet's own colours, so a page, its controls
// and the sheet around them share one background.

// handle_virus_page: dialog 8, radio buttons 101-104 and check box 105.
class HandleVirusPage : public owl::PropertyPage {
public:
    HandleVirusPage(mon::MonitorConfig& config, const char* title);
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    void SetupWindow() override;
    bool Apply() override;

private:
    void Clicked();
    mon::MonitorConfig& config_;
    mon::ActionsPage page_;
};

// detection_page: dialog 11, radio buttons 101-102 and check box 103.
class DetectionPageWindow : public owl::PropertyPage {
public:
    DetectionPageWindow(mon::MonitorConfig& config, const char* title);
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    void SetupWindow() override;
    bool Apply() override;

private:
    void Clicked();
    mon::MonitorConfig& config_;
    mon::DetectionPage page_;
};

// CmProperties: brings an open sheet to the front; otherwise runs the sheet
// (caption string 192, no Apply button, owned by `owner`) over a copy of the
// settings, and when it was closed with OK and a page applied, keeps the
// copy and saves it (SaveMonitorConfig). True when the settings changed.
bool RunPropertySheet(owl::Window* owner, av::MonitorDriverHandle& driver, ConfigControl& control);

}  // namespace guardmon
