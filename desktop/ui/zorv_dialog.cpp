/*
 * Settles each dialog question by asking the application first and using the dialog's own virtuals
 * only when GetZorvApp finds no ZorvApplication. HandleMessage offers a message to its table, and
 * what the table does not take goes on to owl::Dialog. EvControlHint records whether a hint text
 * shows, and ClearHint, also called from Destroyed, relies on that record. Cannot-close mode is
 * tested in both EvCommand and EvSysCommand, because Esc arrives as a command and the close box as
 * a system command.
 */
#include "zorv_dialog.h"

#include "help.h"
#include "zorv_application.h"

namespace av {

namespace {

// The class of the layer's dialogs: the system dialog class, repainted
// whole when resized.
constexpr char kDialogClassName[] = "ZorvDialogClass";
constexpr UINT kDialogClassStyle = CS_HREDRAW | CS_VREDRAW;
// SC_* values carry private bits in their low four bits.
constexpr UINT kSysCommandMask = 0xFFF0;

}  // namespace

// The stock brush needs no deletion. The destructor does not delete a brush set later either, so
// that one stays with its giver.
ZorvDialog::ZorvDialog(owl::Window* parent, owl::ResId resource, HINSTANCE module)
    : owl::Dialog(parent, resource, module), brush_(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)))
{
}

ZorvDialog::~ZorvDialog()
{
    if (dialogFont_) {
        DeleteObject(dialogFont_);
    }
}

ZorvApplication* ZorvDialog::GetZorvApp() const
{
    return dynamic_cast<ZorvApplication*>(GetApplication());
}

void ZorvDialog::SetHelpFile(const char* file)
{
    if (file) {
        helpFile_ = file;
        hasHelpFile_ = true;
    }
}

void ZorvDialog::SetDialogFont(HFONT font)
{
    // Setting the same handle again must not delete it, or dialogFont_ would name a dead font.
    // Null drops the old font and leaves none.
    if (dialogFont_ && dialogFont_ != font) {
        DeleteObject(dialogFont_);
    }
    dialogFont_ = font;
}

const char* ZorvDialog::GetClassName()
{
    return kDialogClassName;
}

void ZorvDialog::GetWindowClass(WNDCLASSEXA& wc)
{
    owl::Dialog::GetWindowClass(wc);
    // Replaces the style the base filled in, so it must come after the base call.
    wc.style = kDialogClassStyle;
}

void ZorvDialog::SetupWindow()
{
    owl::Dialog::SetupWindow();
    if (ZorvApplication* app = GetZorvApp()) {
        app->CenterWindow(GetHandle(), 0);
    }
}

int ZorvDialog::Execute()
{
    ZorvApplication::ModalScope modal;
    return owl::Dialog::Execute();
}

void ZorvDialog::CloseWindow(int retVal)
{
    if (ZorvApplication* app = GetZorvApp()) {
        app->ClearStatusText();
    }
    owl::Dialog::CloseWindow(retVal);
}

LRESULT ZorvDialog::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    if (id == IDCANCEL && cannotClose_) {
        return 0;
    }
    return owl::Dialog::EvCommand(id, control, notifyCode);
}

HBRUSH ZorvDialog::CtlColorBrush(HDC dc, HWND, UINT type)
{
    switch (type) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
    case CTLCOLOR_SCROLLBAR:
        return reinterpret_cast<HBRUSH>(DefaultProcessing());
    case CTLCOLOR_BTN:
    case CTLCOLOR_STATIC:
        // Otherwise the text would be drawn on a box of the DC's background colour instead of the
        // brush.
        SetBkMode(dc, TRANSPARENT);
        break;
    default:
        break;
    }
    if (ZorvApplication* app = GetZorvApp()) {
        return app->GetBackgroundBrush();
    }
    return GetDialogBrush();
}

HBRUSH ZorvDialog::GetDialogBrush()
{
    return brush_;
}

HWND ZorvDialog::GetDialogStatusWindow()
{
    owl::Window* parent = GetParentObject();
    return parent ? parent->GetHandle() : nullptr;
}

uint32_t ZorvDialog::GetDialogHelpContext()
{
    return defaultHelpContext_;
}

const char* ZorvDialog::GetDialogHelpFile()
{
    return hasHelpFile_ ? helpFile_.c_str() : nullptr;
}

void ZorvDialog::EvDialogHelp()
{
    ZorvApplication* app = GetZorvApp();
    // The dialog's own context wins: own 0 and application 40 open 40. The default context counts
    // only without a ZorvApplication.
    uint32_t context = helpContext_;
    if (context == 0) {
        context = app ? app->GetHelpContext() : GetDialogHelpContext();
    }
    if (context == 0) {
        return;
    }
    const char* file = app ? app->GetHelpFile() : GetDialogHelpFile();
    if (!file || !*file) {
        return;
    }
    CallWinHelp(GetHandle(), file, HELP_CONTEXT, context);
}

LRESULT ZorvDialog::EvControlHint(WPARAM wParam, LPARAM lParam)
{
    if (!forwardHints_) {
        return 0;
    }
    ZorvApplication* app = GetZorvApp();
    HWND status = app ? app->GetStatusWindow() : GetDialogStatusWindow();
    if (!status) {
        return 0;
    }
    // A zero wParam means the hint is already gone, so ClearHint then has nothing to send.
    hintShown_ = wParam != 0;
    return ::SendMessageA(status, StatusHintMessage, wParam, lParam);
}

void ZorvDialog::Destroyed()
{
    ClearHint();
}

void ZorvDialog::ClearHint()
{
    if (!hintShown_) {
        return;
    }
    // Reset before sending, so a second call, such as Destroyed after an explicit ClearHint, sends
    // nothing.
    hintShown_ = false;
    ZorvApplication* app = GetZorvApp();
    HWND status = app ? app->GetStatusWindow() : GetDialogStatusWindow();
    // The status window may have been destroyed before this dialog.
    if (status && ::IsWindow(status)) {
        ::SendMessageA(status, StatusHintMessage, 0, 0);
    }
}

void ZorvDialog::EvSysCommand(UINT command, POINT)
{
    // The mask drops the low bits: 0xF063 becomes 0xF060, which is SC_CLOSE.
    if (cannotClose_ && (command & kSysCommandMask) == SC_CLOSE) {
        return;
    }
    DefaultProcessing();
}

void ZorvDialog::EvSize(UINT, SIZE)
{
    DefaultProcessing();
}

bool ZorvDialog::HandleMessage(const owl::Message& m, LRESULT& result)
{
    static constexpr owl::Response table[] = {
        owl::OnCtlColor<&ZorvDialog::CtlColorBrush>(),
        owl::On<WM_SIZE, &ZorvDialog::EvSize>(),
        owl::Command<kHelpCommandId, &ZorvDialog::EvDialogHelp>(),
        owl::On<ControlHintMessage, &ZorvDialog::EvControlHint>(),
        owl::On<WM_SYSCOMMAND, &ZorvDialog::EvSysCommand>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

}  // namespace av
