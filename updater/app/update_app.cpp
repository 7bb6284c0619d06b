#include "update_app.h"

#include <cctype>
#include <cstdio>

#include "resource.h"
#include "resource_strings.h"
#include "updater_text.h"

namespace updater {

namespace {
constexpr int kEngineFailedExit = 1;
}  // namespace

TUpdateFrame::TUpdateFrame(const char* title, UpdateDlg* client)
    : owl::FrameWindow(nullptr, title, client, true), client_(client) {
    ModifyStyle(WS_MAXIMIZEBOX | WS_THICKFRAME, 0);
    SetIconResource(1);
}

const char* TUpdateFrame::GetClassName() { return "zOrVUpdatesClassName"; }

void TUpdateFrame::SetupWindow() {
    owl::FrameWindow::SetupWindow();
    if (client_) client_->PlaceFrame();
}

bool TUpdateFrame::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_ACTIVATE, &TUpdateFrame::EvActivate>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::FrameWindow::HandleMessage(m, result);
}

void TUpdateFrame::EvActivate(UINT state, bool, HWND) {
    HWND client = client_ ? client_->GetHandle() : nullptr;
    if (state == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (client && focus && ::IsChild(client, focus)) lastFocus_ = focus;
        DefaultProcessing();
        return;
    }
    DefaultProcessing();  // the focus to the frame, and from it to the client
    if (client && lastFocus_ && ::IsChild(client, lastFocus_) && ::IsWindowEnabled(lastFocus_) &&
        ::IsWindowVisible(lastFocus_))
        ::SetFocus(lastFocus_);
}

bool TUpdateFrame::CanClose() {
    if (client_ && client_->RoadRunning()) return false;
    return owl::FrameWindow::CanClose();
}

namespace {

constexpr const char* kFrameClass = "zOrVUpdatesClassName";

// A name for a folder that does not depend on how it is spelt: its short
// name, its long name, another drive letter for the same place (a SUBST
// drive, a share, Wine's view of the host's files) all give the same one.
// It is the folder's volume and file identity; where the file system gives
// none, its long path in upper case. Empty when the folder cannot be found.
std::string FolderIdentity(const std::string& directory) {
    std::string path = directory;
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    HANDLE folder = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder != INVALID_HANDLE_VALUE) {
        std::string key;
        char text[80];
        // The file id information class (Windows 8 on; the 32-bit index of
        // older systems below it).
        struct {
            ULONGLONG volumeSerial;
            BYTE fileId[16];
        } id = {};
        constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
        BY_HANDLE_FILE_INFORMATION info = {};
        if (GetFileInformationByHandleEx(folder, kFileIdInfo, &id, sizeof id)) {
            std::snprintf(text, sizeof text, "ID%016llX-", static_cast<unsigned long long>(id.volumeSerial));
            key = text;
            for (BYTE b : id.fileId) {
                std::snprintf(text, sizeof text, "%02X", b);
                key += text;
            }
        } else if (GetFileInformationByHandle(folder, &info)) {
            std::snprintf(text, sizeof text, "IX%08lX-%08lX%08lX", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                          info.nFileIndexLow);
            key = text;
        }
        CloseHandle(folder);
        if (!key.empty()) return key;
    }
    char longPath[MAX_PATH * 2];
    const DWORD n = GetLongPathNameA(path.c_str(), longPath, sizeof longPath);
    if (n == 0 || n >= sizeof longPath) return std::string();
    std::string key = "PATH";
    for (const char* c = longPath; *c; ++c) key += char(std::toupper(static_cast<unsigned char>(*c)));
    return key;
}

// The identity of the folder of a process's program; empty when it cannot
// be read.
std::string ProcessFolderIdentity(DWORD processId) {
    std::string directory;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return directory;
    char path[MAX_PATH * 2];
    DWORD size = sizeof path;
    if (QueryFullProcessImageNameA(process, 0, path, &size)) {
        directory.assign(path, size);
        directory.erase(directory.find_last_of('\\') + 1);
    }
    CloseHandle(process);
    return directory.empty() ? directory : FolderIdentity(directory);
}

struct WindowSearch {
    std::string identity;
    HWND found = nullptr;
};

BOOL CALLBACK FindCopyWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpA(name, kFrameClass) != 0) return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId() || ProcessFolderIdentity(processId) != search->identity) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

SingleCopy::SingleCopy(const std::string& programDirectory) {
    identity_ = FolderIdentity(programDirectory);
    if (identity_.empty())
        for (char c : programDirectory) identity_ += char(std::toupper(static_cast<unsigned char>(c)));
    // A backslash would name a namespace.
    std::string name = "ZorvFetchupd:" + identity_;
    for (char& c : name)
        if (c == '\\') c = '/';
    mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
    first_ = !(mutex_ && GetLastError() == ERROR_ALREADY_EXISTS);
}

SingleCopy::~SingleCopy() {
    if (mutex_) CloseHandle(mutex_);
}

void SingleCopy::ShowRunningCopy() const {
    WindowSearch search;
    search.identity = identity_;
    EnumWindows(FindCopyWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return;
    if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
    SetForegroundWindow(search.found);
}

UpdateApp::UpdateApp(const UpdaterStart& start, UrlLauncher& launcher, PortOpener& ports)
    : owl::Application("FETCHUPD"), start_(start), launcher_(launcher), ports_(ports) {}

void UpdateApp::InitMainWindow() {
    HINSTANCE module = GetModuleHandleA(nullptr);
    edition_ = IsEditionText(av::LoadResourceString(module, IDS_EDITION));
    auto* dialog = new UpdateDlg(nullptr, start_, launcher_, ports_);
    if (dialog->EngineFailed()) {
        MessageBoxA(nullptr, "Unable to load DLL", dialog->ErrorCaption().c_str(), MB_OK);
        delete dialog;
        engineFailed_ = true;
        return;
    }
    auto* frame = new TUpdateFrame("", dialog);
    SetMainWindow(frame);
}

int UpdateApp::Run() {
    InitMainWindow();
    if (engineFailed_) return kEngineFailedExit;
    return owl::Application::Run();
}

}  // namespace updater
