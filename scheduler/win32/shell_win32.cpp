/*
 * Puts the scheduler's message boxes, shell folder lookup, file checks and shell links on Win32,
 * and hands them out as one set of pointers. A link is made or read through a COM object that
 * lives for one call, so no COM state is kept between calls. Failures come back as empty strings
 * or false, or are passed over where the method returns nothing. System fills the pointer set from
 * the members of the Win32Services object it is called on.
 */
#include "shell_win32.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <vector>

#include "job.h"
#include "platform_code.h"

namespace av::sched {

namespace {

constexpr const char* kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr DWORD kFolderMax = 255;

std::wstring Wide(const std::string& text) {
    // The length -1 makes both calls count the terminator: for "A.lnk" n is 6, six wide characters
    // are filled, and the resize to 5 drops the terminator.
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], n);
    out.resize(size_t(n - 1));
    return out;
}

// The shell link object with COM initialised for its life.
class LinkObject {
public:
    // COM has to be up before the object can be created. com_ remembers whether this thread's
    // initialisation succeeded, which includes the case that it was initialised already, so that
    // the destructor undoes exactly its own call.
    LinkObject() {
        com_ = SUCCEEDED(CoInitialize(nullptr));
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                    reinterpret_cast<void**>(&link_))))
            link_ = nullptr;
        // The second interface belongs to the same link object and does its loading and saving.
        // Either pointer may stay null, so callers test both before use.
        if (link_ && FAILED(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_)))) file_ = nullptr;
    }
    ~LinkObject() {
        // Both interfaces are released before COM is closed, as they may not be called afterwards.
        if (file_) file_->Release();
        if (link_) link_->Release();
        if (com_) CoUninitialize();
    }
    IShellLinkA* link_ = nullptr;
    IPersistFile* file_ = nullptr;

private:
    bool com_ = false;
};

}  // namespace

void Win32Prompts::Error(const char* text) { MessageBoxA(owner, text, kSchedulerTitle, MB_OK | MB_ICONERROR); }

void Win32Prompts::Warning(const char* text) { MessageBoxA(owner, text, kSchedulerTitle, MB_OK | MB_ICONWARNING); }

bool Win32Prompts::AskYesNo(const char* text) {
    return MessageBoxA(owner, text, kSchedulerTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

int Win32Prompts::AskYesNoCancel(const char* text) {
    return MessageBoxA(owner, text, kSchedulerTitle, MB_YESNOCANCEL | MB_ICONQUESTION);
}

std::string Win32Shell::ShellFolder(const char* valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_CURRENT_USER, kShellFoldersKey, &key) != ERROR_SUCCESS) return std::string();
    char value[kFolderMax + 1] = {};
    // One byte less than the buffer is offered, because registry text may be stored without a
    // terminator. A value filling all 255 bytes still ends at value[255].
    DWORD size = kFolderMax;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    // Text of type REG_EXPAND_SZ is accepted but returned as stored, with its %NAME% parts not
    // expanded.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
    value[kFolderMax] = '\0';
    return value;
}

bool Win32Shell::FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // A directory counts as not existing here.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32Shell::ReadFile(const std::string& path, size_t limit, std::string& bytes) {
    bytes.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.resize(limit);
    size_t got = limit ? std::fread(&bytes[0], 1, limit, f) : 0;
    // Cut to what was read: with limit 100 and a file of 40 bytes, 40 remain. An empty file
    // therefore gives true and no bytes.
    bytes.resize(got);
    std::fclose(f);
    return true;
}

void Win32Shell::CreateLink(const std::string& target, const std::string& description, const std::string& linkPath) {
    LinkObject object;
    if (!object.link_ || !object.file_) return;
    // The link starts its program in the target's own directory: "C:\AV\TASK.EXE" gives "C:\AV". A
    // target without a backslash gets an empty one.
    size_t slash = target.rfind('\\');
    const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash);
    object.link_->SetPath(target.c_str());
    object.link_->SetWorkingDirectory(directory.c_str());
    object.link_->SetDescription(description.c_str());
    object.file_->Save(Wide(linkPath).c_str(), TRUE);
}

void Win32Shell::DeleteFile(const std::string& path) { ::DeleteFileA(path.c_str()); }

std::string Win32Shell::ResolveLink(const std::string& linkPath) {
    LinkObject object;
    if (!object.link_ || !object.file_) return std::string();
    if (FAILED(object.file_->Load(Wide(linkPath).c_str(), STGM_READ))) return std::string();
    // SLR_NO_UI keeps a broken link from opening the shell's search dialog.
    if (FAILED(object.link_->Resolve(nullptr, SLR_NO_UI))) return std::string();
    char path[MAX_PATH] = {};
    // Compared with S_OK and not tested by FAILED, since GetPath answers S_FALSE, a success code,
    // when the link holds no path.
    if (object.link_->GetPath(path, MAX_PATH, nullptr, 0) != S_OK) return std::string();
    path[MAX_PATH - 1] = '\0';
    std::string target = path;
    return target.substr(0, kJobTextMax);
}

void Win32Shell::TouchDirectory(const std::string& path) {
    CreateDirectoryA(path.c_str(), nullptr);
    RemoveDirectoryA(path.c_str());
}

int GetPlatformCode() {
    OSVERSIONINFOA info = {};
    // GetVersionExA tells the structure's version from this size and fails if it is not set first.
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info)) return kPlatformFailed;
#pragma GCC diagnostic pop
    return SchedulerPlatformCode(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

SchedulerSystem Win32Services::System(const std::string& programPath, const std::string& programDir,
                                      int platformCode) {
    SchedulerSystem system;
    // The pointers lead into this object, so it must stay alive and in place as long as the
    // returned system is used. An owner set later in prompts is seen through the pointer too.
    system.profiles = &profiles;
    system.clock = &clock;
    system.actions = &actions;
    system.files = &files;
    system.prompts = &prompts;
    system.shell = &shell;
    system.printer = &printer;
    system.notifyIcon = Shell_NotifyIconA;
    system.programPath = programPath;
    system.programDir = programDir;
    system.platformCode = platformCode;
    return system;
}

}  // namespace av::sched
