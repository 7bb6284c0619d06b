// ZorvAboutHelpDialog: the customer-help window, which shows the text file
// "CUSTOMER.TXT" of the program directory in a read-only edit control
// (13300), centred horizontally on the screen at a given height; its close
// button (9999) ends it.
//
//   ZorvAboutHelpDialog help(frame, IDD_CUSTOMER_HELP, 80);
//   if (help.CanOpenText()) { if (help.Execute() == 0) ...cannot create... }
//   else ...message 13272 under caption 11100...
#pragma once

#include <windows.h>

#include <string>

#include "zorv_dialog.h"

namespace av {

// The customer-help text file, in the program directory.
inline constexpr char kCustomerTextFile[] = "CUSTOMER.TXT";

class ZorvAboutHelpDialog : public ZorvDialog {
public:
    // `y`: the window's top edge in screen pixels. `textPath` names the text
    // file; none: the program directory followed by "CUSTOMER.TXT".
    ZorvAboutHelpDialog(owl::Window* parent, owl::ResId resource, int y, const char* textPath = nullptr,
                        HINSTANCE module = nullptr);
    ~ZorvAboutHelpDialog() override;

    // Whether the text file opens for reading.
    bool CanOpenText() const;
    const char* GetTextPath() const { return path_.c_str(); }

    bool EvInitDialog(HWND focus) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void CmClose() { CloseWindow(IDCANCEL); }
    void AppendText();

    std::string path_;
    int y_;
};

}  // namespace av
