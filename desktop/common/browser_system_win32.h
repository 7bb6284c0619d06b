// The system side of the browser launcher (internet_url.h) over Win32, shared
// by scandesk and FETCHUPD: the remembered browser in the settings file
// "AV.INI" of the program directory ([AvBrowsers] BrowserName32), the open
// commands in the registry, CreateProcess and the shell. Each program adds
// its own dialogs (AskBrowserPath, AskUrl).
#pragma once

#include <windows.h>

#include <string>

#include "internet_url.h"

namespace av {

class Win32BrowserSystem : public BrowserHost {
public:
    // `settingsFile`: "AV.INI" of the program directory; `directory`: the
    // program directory (the shell's working directory).
    Win32BrowserSystem(std::string settingsFile, std::string directory);

    std::string ReadSavedBrowser() override;
    void WriteSavedBrowser(const std::string& path) override;
    bool ProgramExists(const std::string& path) override;
    bool StartProgram(const std::string& path, const std::string& commandLine) override;
    std::string InternetObjectOpenCommand() override;
    std::string HttpOpenCommand() override;
    // ShellExecute with the default verb, owned by OwnerWindow().
    long ShellOpen(const std::string& url) override;

    // The longest browser path or address the dialogs take.
    static constexpr size_t kPathSize = 512;

protected:
    virtual HWND OwnerWindow() { return nullptr; }
    const std::string& Directory() const { return directory_; }

private:
    std::string settingsFile_;
    std::string directory_;
};

}  // namespace av
