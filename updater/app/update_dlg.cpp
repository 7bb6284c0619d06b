/*
 * Builds the updater's main dialog, fills it and answers its buttons and keys. The constructor
 * gathers what the window later needs: the directory, the AV.INI path, the settings and the
 * version text. When the engine cannot be bound it stops early, so EngineFailed() has to be asked
 * before the dialog is put in a frame. After that, commands arrive through the table in
 * HandleMessage. They share roadRunning_, which BeginRoad sets and EndRoad clears; while it is
 * set, the web commands and Escape return at once.
 */
#include "update_dlg.h"

#include <cstdio>

#include "engine_binder.h"
#include "placing.h"
#include "profile.h"
#include "resource.h"
#include "resource_strings.h"
#include "updater_text.h"
#include "win32_helpers.h"
#include "zorcc.h"

namespace updater {

namespace {

constexpr int kUrlSize = 200;            // 199 characters
constexpr int kPlacementAboveCentre = 20;
constexpr int kRoadButtons[] = {IDC_LINE900, IDC_COMPUSERVE, IDC_INTERNET, IDC_SUBSCRIPTION, IDC_MODEM_SETUP};

}  // namespace

UpdateDlg::UpdateDlg(owl::Window* parent, const UpdaterStart& start, UrlLauncher& launcher, PortOpener& ports)
    : owl::Dialog(parent, IDD_UPDATE), launcher_(launcher), ports_(ports), start_(start),
      verify_(start.verifyProgram ? start.verifyProgram : PublisherCheck()),
      white_(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))) {
    _ZorLoadDLL();
    HINSTANCE module = GetModuleHandleA(nullptr);
    // Loaded ahead of the engine, because UpdateApp titles its failure box with this caption when
    // the binding fails.
    if (const char* caption = av::LoadResourceString(module, IDS_ERROR_CAPTION)) errorCaption_ = caption;
    char directory[av::kProgramDirectorySize];
    programDirectory_ = start.programDirectory.empty() ? av::GetProgramDirectory(directory) : start.programDirectory;
    // The file name is joined on without a separator, so the directory must end in a backslash:
    // "C:\ZOR\" gives "C:\ZOR\AV.INI".
    avIni_ = programDirectory_ + "AV.INI";
    {
        // Before the engine is bound: a placing that a crash stopped is put
        // right, under the install mutex.
        av::InstallLock lock(start.installWaitMs);
        // If the mutex is not obtained within installWaitMs, the repair is skipped and
        // construction goes on.
        if (lock.Held()) av::FinishInterruptedPlacing(files_, programDirectory_.c_str());
    }

    av::EngineBinding engine;
    if (!av::LoadEngineLibrary(engine)) {
        av::UnloadEngineLibrary(engine);
        engineFailed_ = true;
        return;
    }
    // Stays null if the engine hands out no handle; the versions then remain 0 and the version
    // text is built from 0.
    AvBuffer* handle = nullptr;
    engine._DllAvInitialize(&handle);
    av::Win32Profile ini(avIni_.c_str());
    // Must come before VersionText, which takes versionOffset from these settings; Contact() uses
    // them later too.
    av::ReadUpdaterSettings(ini, settings_);
    AvU16 engineVersion = 0, dataVersion = 0, engineDate = 0, dataDate = 0;
    if (handle) {
        engine._DllAvGetEngineVersions(handle, &engineVersion, &dataVersion, &engineDate, &dataDate);
        // The handle is given back before the library goes.
        engine._DllAvTerminate(handle);
    }
    versionText_ = VersionText(engineVersion, settings_.versionOffset);
    // The functions in the binding may not be called past this point; versionText_ is the dialog's
    // own string and needs no library.
    av::UnloadEngineLibrary(engine);
}

UpdateDlg::~UpdateDlg() {
    // Only the font is deleted: white_ is a stock brush, which belongs to the system.
    if (statusFont_) DeleteObject(statusFont_);
}

void UpdateDlg::PlaceFrame() {
    owl::Window* frame = GetParentObject();
    // With no frame, or one whose window does not exist yet, there is nothing to move.
    if (!frame || !frame->GetHandle()) return;
    RECT r = frame->GetWindowRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    // On a 1024 by 768 screen a 400 by 300 frame gets x = (1024 - 400) / 2 = 312 and y = (768 -
    // 300) / 2 - 20 = 214.
    const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2 - kPlacementAboveCentre;
    SetWindowPos(frame->GetHandle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void UpdateDlg::SetupWindow() {
    owl::Dialog::SetupWindow();
    // The frame is sized to this dialog only once it exists: placed then
    // (PlaceFrame), and now for a frame that is not ours.
    PlaceFrame();
    if (owl::Window* frame = GetParentObject()) {
        // UpdateApp creates the frame with an empty title, so the caption comes from here.
        if (const char* title = av::LoadResourceString(GetModuleHandleA(nullptr), IDS_TITLE))
            frame->SetCaption(title);
    }
    SetDlgItemText(IDC_VERSION, versionText_.c_str());
    SendDlgItemMessageA(GetHandle(), IDC_LOGO, ZorSetImageMessage, 1, LPARAM("logo_company"));
    // The age and the edition's texts go to controls 1003, 1210 and 1211
    // when the template has them; ours does not show them.
    if (start_.age > 0 && GetDlgItem(IDC_AGE)) {
        if (const char* format = av::LoadResourceString(GetModuleHandleA(nullptr), IDS_AGE)) {
            char text[128];
            std::snprintf(text, sizeof text, format, int(start_.age));
            SetDlgItemText(IDC_AGE, text);
        }
    }
}

bool UpdateDlg::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_LINE900, &UpdateDlg::CmLine900>(),
        owl::Command<IDC_COMPUSERVE, &UpdateDlg::CmCompuserve>(),
        owl::Command<IDC_INTERNET, &UpdateDlg::CmInternet>(),
        owl::Command<IDC_SUBSCRIPTION, &UpdateDlg::CmSubscription>(),
        owl::Command<IDC_MODEM_SETUP, &UpdateDlg::CmModemSetup>(),
        owl::Command<IDOK, &UpdateDlg::CmEnter>(),
        owl::Command<IDCANCEL, &UpdateDlg::CmEscape>(),
        owl::OnCtlColor<&UpdateDlg::CtlColor>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

// Edit controls and list boxes get no brush from here. For the rest the text background is
// transparent, so that the white brush shows behind the letters.
HBRUSH UpdateDlg::CtlColor(HDC dc, HWND, UINT type) {
    if (type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX) return nullptr;
    SetBkMode(dc, TRANSPARENT);
    return white_;
}

// The dialog manager turns Enter into a click of the focused push button;
// what reaches here is Enter with no such button focused (the dialog's own
// answer, closing itself, would leave the frame empty). A focused button of
// another kind is pressed; otherwise nothing happens.
void UpdateDlg::CmEnter() {
    HWND focus = ::GetFocus();
    // Only an enabled direct child of the dialog counts; a focus elsewhere must not be turned into
    // a command.
    if (!focus || ::GetParent(focus) != GetHandle() || !::IsWindowEnabled(focus)) return;
    char className[32] = {};
    ::GetClassNameA(focus, className, sizeof className);
    // The class comparison ignores case. The click is then posted, not called, so it passes
    // through the response table like a real one after this handler has returned.
    if (lstrcmpiA(className, "Button") != 0 && lstrcmpiA(className, "zorButton") != 0) return;
    ::PostMessageA(GetHandle(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(focus), BN_CLICKED), LPARAM(focus));
}

// Escape closes the program as the frame's close box does (never the
// dialog alone), except while a road runs.
void UpdateDlg::CmEscape() {
    if (roadRunning_) return;
    // Posted to the frame, so that the closing starts only after this handler has returned.
    if (owl::Window* frame = GetParentObject()) ::PostMessageA(frame->GetHandle(), WM_CLOSE, 0, 0);
}

// The flag is needed besides the disabled buttons, since a road pumps messages and a command can
// still come in. Each true result needs its EndRoad, or the buttons stay disabled and the frame
// refuses to close.
bool UpdateDlg::BeginRoad() {
    if (roadRunning_) return false;
    roadRunning_ = true;
    EnableButtons(false);
    return true;
}

void UpdateDlg::EndRoad(int button) {
    // Enabled before the focus is set, because a disabled window cannot take it.
    EnableButtons(true);
    roadRunning_ = false;
    HWND root = ::GetAncestor(GetHandle(), GA_ROOT);
    // The focus goes back to the road's button only when this window is the active one; otherwise
    // SetFocus would pull the activation away from the window the user is in.
    if (root && ::GetActiveWindow() == root) ::SetFocus(GetDlgItem(button));
}

void UpdateDlg::EnableButtons(bool enable) {
    for (int id : kRoadButtons)
        if (HWND button = GetDlgItem(id)) ::EnableWindow(button, enable ? TRUE : FALSE);
}

std::string UpdateDlg::Contact() const { return SupportContact(settings_.supportNumber); }

void UpdateDlg::FilledBox(UINT stringId, const std::string& value, UINT icon) {
    const char* text = av::LoadResourceString(GetModuleHandleA(nullptr), stringId);
    if (text) ::MessageBoxA(GetHandle(), FillText(text, value).c_str(), errorCaption_.c_str(), MB_OK | icon);
}

void UpdateDlg::PumpUpdaterMessages() {
    if (owl::Application* app = GetApplication()) app->PumpWaitingMessages();
}

void UpdateDlg::Box(UINT stringId, UINT icon) {
    const char* text = av::LoadResourceString(GetModuleHandleA(nullptr), stringId);
    if (text) ::MessageBoxA(GetHandle(), text, errorCaption_.c_str(), MB_OK | icon);
}

void UpdateDlg::LaunchUrl(const char* url) {
    // The saved browser is tried first; the second call, without it, is made only when the first
    // reports failure.
    if (!launcher_.Launch(url, true)) launcher_.Launch(url, false);
}

void UpdateDlg::CmInternet() {
    if (roadRunning_) return;
    char url[kUrlSize];
    GetPrivateProfileStringA("INTERNET", "SHOP URL", "", url, sizeof url, avIni_.c_str());
    // DEFAULT URL is read only when SHOP URL is missing or empty; if both are, the box below
    // appears.
    if (url[0] == '\0') GetPrivateProfileStringA("INTERNET", "DEFAULT URL", "", url, sizeof url, avIni_.c_str());
    if (url[0] != '\0') {
        LaunchUrl(url);
        return;
    }
    const char* text = av::LoadResourceString(GetModuleHandleA(nullptr), IDS_NO_URL);
    const char* name = GetApplication() ? GetApplication()->GetName() : "";
    if (text) ::MessageBoxA(GetHandle(), text, name, MB_OK | MB_ICONSTOP);
}

void UpdateDlg::CmSubscription() {
    if (roadRunning_) return;
    char url[kUrlSize];
    GetPrivateProfileStringA("INTERNET", "SUBSCRIPTION", "", url, sizeof url, avIni_.c_str());
    if (url[0] != '\0') {
        LaunchUrl(url);
        return;
    }
    // Without a SUBSCRIPTION address the button acts as the Internet one, so the order is
    // SUBSCRIPTION, SHOP URL, DEFAULT URL, then the box.
    CmInternet();
}

}  // namespace updater
