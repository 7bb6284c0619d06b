// scandesk's side of the browser launcher (desktop/common internet_url.h):
// Win32BrowserHost answers the launcher over the system side shared with
// FETCHUPD (browser_system_win32.h), with the shell reached through
// CallShellExecute (so the test build records it), the desktop's
// BrowserDialog (template 40) and the text-input dialog (template 51).
// The frame's Internet and Updates commands (frame_links.cpp) use it.
#pragma once

#include <windows.h>

#include <string>

#include "browser_system_win32.h"
#include "internet_url.h"
#include "tovo_dialog.h"

namespace av {

// Asks for a browser program. Only the OK button gives a path: Enter, Esc
// and Cancel close with 7 and an empty result.
class BrowserDialog : public TovoDialog {
public:
    // `result` is emptied now and receives at most `size` - 1 characters.
    BrowserDialog(owl::Window* parent, std::string& result, size_t size);
    void SetupWindow() override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void CmOk();
    void CmCancel() { CloseWindow(kBoxNoResult); }
    void CmBrowse();
    static constexpr int kBoxNoResult = 7;
    std::string& result_;
    size_t size_;
};

// A caption, a prompt and one edit field; OK (IDOK) keeps the text.
class InputDialog : public owl::Dialog {
public:
    InputDialog(owl::Window* parent, const std::string& caption, const std::string& prompt, std::string& text,
                size_t size);
    bool EvInitDialog(HWND focus) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void CmOk();
    std::string caption_;
    std::string prompt_;
    std::string& text_;
    size_t size_;
};

class Win32BrowserHost : public Win32BrowserSystem {
public:
    // `owner`: the main window (ShellExecute's owner); `settingsFile`:
    // "AV.INI" of the program directory; `directory`: the program directory.
    Win32BrowserHost(owl::Window* owner, std::string settingsFile, std::string directory);

    // Through CallShellExecute, so the test build records it.
    long ShellOpen(const std::string& url) override;
    std::string AskBrowserPath() override;
    std::string AskUrl() override;

private:
    owl::Window* owner_;
};

}  // namespace av
