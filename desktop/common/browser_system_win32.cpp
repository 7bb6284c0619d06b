/*
 * Answers the browser launcher's requests with registry, profile file, process and shell calls.
 * Failures come back as plain results: an empty string, false or the shell's own code.
 */
#include "browser_system_win32.h"

#include <shellapi.h>

#include <vector>

namespace av {

namespace {

constexpr DWORD kRegistryValueSize = 512;
constexpr char kBrowserSection[] = "AvBrowsers";
constexpr char kBrowserKey[] = "BrowserName32";
constexpr char kInternetObjectKey[] = "CLSID\\{FBF23B42-E3F0-101B-8488-00AA003E56F8}\\Shell\\Open\\Command";
constexpr char kHttpKey[] = "SOFTWARE\\Classes\\http\\Shell\\Open\\Command";

std::string RegistryDefault(HKEY root, const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    // The buffer has one byte more than the registry is told of, because a stored string may lack
    // its terminating zero. A value over 512 bytes makes the query fail and gives an empty string.
    std::vector<char> value(kRegistryValueSize + 1, 0);
    DWORD type = 0, size = kRegistryValueSize;
    const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
    value[kRegistryValueSize] = 0;
    return value.data();
}

}  // namespace

Win32BrowserSystem::Win32BrowserSystem(std::string settingsFile, std::string directory)
    : settingsFile_(std::move(settingsFile)), directory_(std::move(directory)) {}

std::string Win32BrowserSystem::ReadSavedBrowser() {
    std::vector<char> value(kPathSize, 0);
    // When the file or key is absent the result is kNoSavedBrowser, which lets the caller tell
    // that nothing was saved.
    GetPrivateProfileStringA(kBrowserSection, kBrowserKey, InternetUrl::kNoSavedBrowser, value.data(),
                             DWORD(value.size()), settingsFile_.c_str());
    return value.data();
}

void Win32BrowserSystem::WriteSavedBrowser(const std::string& path) {
    WritePrivateProfileStringA(kBrowserSection, kBrowserKey, path.c_str(), settingsFile_.c_str());
}

bool Win32BrowserSystem::ProgramExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32BrowserSystem::StartProgram(const std::string& path, const std::string& commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The new program is started with this process's own startup settings, such as its window show
    // state.
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION process{};
    // CreateProcessA takes the command line as a writable buffer, so the const string is copied
    // and terminated here.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    // Closing the handles does not end the program; it only gives up this process's hold on it,
    // and nothing waits for it to finish.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::string Win32BrowserSystem::InternetObjectOpenCommand() {
    return RegistryDefault(HKEY_CLASSES_ROOT, kInternetObjectKey);
}

std::string Win32BrowserSystem::HttpOpenCommand() { return RegistryDefault(HKEY_LOCAL_MACHINE, kHttpKey); }

long Win32BrowserSystem::ShellOpen(const std::string& url) {
    // ShellExecuteA returns a number in the form of a handle: above 32 means success, lower values
    // are error codes. It is passed on for the caller to judge.
    return long(reinterpret_cast<INT_PTR>(
        ShellExecuteA(OwnerWindow(), nullptr, url.c_str(), nullptr, directory_.c_str(), SW_SHOWNORMAL)));
}

}  // namespace av
