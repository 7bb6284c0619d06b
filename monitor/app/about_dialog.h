// The monitor's About box (dialog 2: versions and dates of the program,
// the engine, its data and the monitor driver, and the installation's two
// about texts) and its customer-help box (dialog 50: "CUSTOMER.TXT" of the
// program directory).
#pragma once

#include <windows.h>

#include <string>

#include "dialog.h"
#include "monitor_driver.h"

namespace guardmon {

// Top positions of the customer-help box.
inline constexpr int kMainWindowHelpTop = 90;
inline constexpr int kAboutHelpTop = 150;

// Runs the About box owned by `owner`; the driver handle gives the driver's
// versions. When the box cannot be made an error box says so.
void RunAboutBox(owl::Window* owner, av::MonitorDriverHandle& driver);

// Runs the customer-help box owned by `owner` at `top` when "CUSTOMER.TXT"
// opens; otherwise the error box (string 13281, caption string 11100).
// `whileOpen` (may be null) runs before the box and `afterwards` after it,
// only when the box runs. True when it ran.
bool RunCustomerHelp(owl::Window* owner, int top, void (*whileOpen)(HWND) = nullptr, void (*afterwards)(HWND) = nullptr,
                     HWND about = nullptr);

// The box itself: dialog 50, edit 13300, close button 9999.
class CustomerHelpDialog : public owl::Dialog {
public:
    CustomerHelpDialog(owl::Window* parent, std::string path, int top);
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    void SetupWindow() override;

private:
    void CmClose() { Destroy(IDOK); }
    std::string path_;
    int top_;
};

// The path of "CUSTOMER.TXT" in the program directory.
std::string CustomerFilePath();

}  // namespace guardmon
