/*
 * Asks the user what to do about a virus met during a scan, in one of seven modal dialogs, and
 * leaves the answer in the scan's UIBuffer. RunVirusFoundDialog builds the subclass for the kind:
 * its constructor stores the texts and sets the help context, and its EvInitDialog, where it has
 * one, fills the controls once the window exists. Buttons, Enter and Esc are handled in the base
 * class, where Answer writes the answer word before it closes the dialog. The texts have to be
 * stored before Execute, because the fill reads them back.
 */
#include "virus_found_dialogs.h"

#include <cstdio>
#include <memory>

#include "common_calls.h"
#include "more_information.h"
#include "resource.h"
#include "tovo_app.h"
#include "zorv_message_box.h"

namespace av {

namespace {

// Bits of the virus flags. SetTexts masks off the rest, so a non-zero flags_ is enough to say that
// remove has to be disabled.
constexpr uint16_t kDestructive = 0x01;
constexpr uint16_t kCannotCure = 0x02;
constexpr AvU8 kNeedsWordCode = 100;
constexpr int kHeadingWidth = 10;
constexpr int kHeadingWeight = 700;
constexpr int kMemoryHeadingHeight = 12;
constexpr int kErrorMemoryHeadingHeight = 15;

// Set on the application by the constructors, before the dialog is shown; CloseWindow and
// RunVirusFoundDialog put the context back to 0.
enum HelpContext : uint32_t {
    kHelpInMemory = 13,
    kHelpInFile = 14,
    kHelpInBoot = 26,
    kHelpErrorInMemory = 18,
    kHelpErrorInFile = 19,
    kHelpErrorInBoot = 27,
    kHelpFinalError = 25,
};

// A missing application or string gives an empty string, so callers can append or format the
// result without a null check.
std::string AppString(UINT id) {
    ZorvApplication* app = ZorvApplication::Current();
    const char* text = app ? app->GetString(id) : nullptr;
    return text ? text : "";
}

void SetHelp(uint32_t context) {
    if (ZorvApplication* app = ZorvApplication::Current()) app->SetHelpContext(context);
}

// The first full error code of an engine handle; 0 when unknown.
AvU8 FullErrorCode(AvBuffer* handle) {
    TovoApp* app = TovoApp::Current();
    // A caller cannot tell a missing application, handle or engine function from a handle whose
    // code is 0.
    if (!app || !handle || !app->Engine()._DllAvGetFullErrorCode) return 0;
    AvU16 device = 0, second = 0;
    AvU8 step = 0;
    return app->Engine()._DllAvGetFullErrorCode(handle, &device, &second, &step);
}

class VirusInMemFoundDialog : public VirusFoundDialog {
public:
    VirusInMemFoundDialog(owl::Window* parent, const desk::VirusDialogTexts& t, desk::UIBuffer* ui)
        : VirusFoundDialog(parent, IDD_VIRUS_IN_MEMORY, ui) {
        // The flags are passed as 0 and the file name empty, so whatever t holds for them plays no
        // part in a memory question.
        SetTexts(t.virusName, std::string(), 0);
        SetHelp(kHelpInMemory);
    }
    bool EvInitDialog(HWND focus) override {
        const bool r = VirusFoundDialog::EvInitDialog(focus);
        SetDlgItemText(IDC_MEMORY_VIRUS_NAME, VirusName().c_str());
        SetHeadingFont(IDC_MEMORY_HEADING, kMemoryHeadingHeight);
        return r;
    }
};

class VirusInFileFoundDialog : public VirusFoundDialog {
public:
    VirusInFileFoundDialog(owl::Window* parent, const desk::VirusDialogTexts& t, desk::UIBuffer* ui)
        : VirusFoundDialog(parent, IDD_VIRUS_IN_FILE, ui) {
        SetTexts(t.virusName, t.fileName, t.virusFlags);
        SetHelp(kHelpInFile);
    }
    bool EvInitDialog(HWND focus) override {
        const bool r = VirusFoundDialog::EvInitDialog(focus);
        SetDlgItemText(IDC_FOUND_VIRUS_NAME, VirusName().c_str());
        SetDlgItemText(IDC_FOUND_FILE_NAME, FileName().c_str());
        // StatusText has to wait until the window exists: besides choosing the text it disables
        // the remove button, which takes a live handle.
        std::string status = StatusText();
        // The hint follows the status and does not replace it. A null engine handle gives code 0,
        // so it never matches 100.
        if (Ui() && FullErrorCode(Ui()->engineHandle) == kNeedsWordCode) {
            status += " " + AppString(IDS_NEEDS_WORD);
        }
        // The copy in the work buffer is cut at kWorkTextSize - 1 characters; the control gets the
        // whole string.
        snprintf(MessageText(), kWorkTextSize, "%s", status.c_str());
        SetDlgItemText(IDC_FOUND_STATUS, status.c_str());
        return r;
    }
};

class VirusInBootFoundDialog : public VirusFoundDialog {
public:
    VirusInBootFoundDialog(owl::Window* parent, const desk::VirusDialogTexts& t, desk::UIBuffer* ui)
        : VirusFoundDialog(parent, IDD_VIRUS_IN_BOOT, ui) {
        // There is no file name for a boot virus, but the flags are kept, since StatusText chooses
        // the text and disables remove by them.
        SetTexts(t.virusName, std::string(), t.virusFlags);
        SetHelp(kHelpInBoot);
    }
    bool EvInitDialog(HWND focus) override {
        const bool r = VirusFoundDialog::EvInitDialog(focus);
        SetDlgItemText(IDC_FOUND_VIRUS_NAME, VirusName().c_str());
        SetDlgItemText(IDC_FOUND_STATUS, StatusText().c_str());
        return r;
    }
};

class ErrVirusInMemFoundDialog : public VirusFoundDialog {
public:
    ErrVirusInMemFoundDialog(owl::Window* parent, const desk::VirusDialogTexts& t, desk::UIBuffer* ui)
        : VirusFoundDialog(parent, IDD_ERR_VIRUS_IN_MEMORY, ui) {
        SetTexts(t.virusName, std::string(), 0);
        SetHelp(kHelpErrorInMemory);
    }
    bool EvInitDialog(HWND focus) override {
        const bool r = VirusFoundDialog::EvInitDialog(focus);
        SetDlgItemText(IDC_ERR_MEMORY_VIRUS_NAME, VirusName().c_str());
        SetHeadingFont(IDC_ERR_MEMORY_HEADING, kErrorMemoryHeadingHeight);
        return r;
    }
};

// Stores the flags but does not call StatusText, so here they neither show a status nor disable
// the remove button.
class ErrVirusInFileFoundDialog : public VirusFoundDialog {
public:
    ErrVirusInFileFoundDialog(owl::Window* parent, const desk::VirusDialogTexts& t, desk::UIBuffer* ui)
        : VirusFoundDialog(parent, IDD_ERR_VIRUS_IN_FILE, ui) {
        SetTexts(t.virusName, t.fileName, t.virusFlags);
        SetHelp(kHelpErrorInFile);
    }
    bool EvInitDialog(HWND focus) override {
        const bool r = VirusFoundDialog::EvInitDialog(focus);
        SetDlgItemText(IDC_ERR_VIRUS_NAME, VirusName().c_str());
        SetDlgItemText(IDC_ERR_FILE_NAME, FileName().c_str());
        return r;
    }
};

class ErrVirusInBootFoundDialog : public VirusFoundDialog {
public:
    ErrVirusInBootFoundDialog(owl::Window* parent, const desk::VirusDialogTexts& t, desk::UIBuffer* ui,
                              AvBuffer* frameHandle)
        : VirusFoundDialog(parent, IDD_ERR_VIRUS_IN_BOOT, ui), frameHandle_(frameHandle) {
        SetTexts(t.virusName, std::string(), t.virusFlags);
        SetHelp(kHelpErrorInBoot);
    }
    bool EvInitDialog(HWND focus) override {
        const bool r = VirusFoundDialog::EvInitDialog(focus);
        SetDlgItemText(IDC_ERR_VIRUS_NAME, VirusName().c_str());
        char text[kWorkTextSize];
        // The code comes from the frame's handle, not from the one in the UIBuffer. It is printed
        // even when it is 0, so a null handle gives a text ending in "(0)"; a text too long for
        // the buffer is cut.
        snprintf(text, sizeof text, "%s (%d)", AppString(IDS_BOOT_HANDLING_FAILED).c_str(),
                 int(FullErrorCode(frameHandle_)));
        SetDlgItemText(IDC_ERR_BOOT_TEXT, text);
        return r;
    }

private:
    // Borrowed; it has to stay valid until EvInitDialog has read its error code.
    AvBuffer* frameHandle_;
};

// Has no EvInitDialog of its own, so the stored texts are not put into controls; the virus name
// still serves CmMoreInformation.
class FinalErrHandlingVirusDialog : public VirusFoundDialog {
public:
    FinalErrHandlingVirusDialog(owl::Window* parent, const desk::VirusDialogTexts& t, desk::UIBuffer* ui)
        : VirusFoundDialog(parent, IDD_FINAL_ERROR, ui) {
        SetTexts(t.virusName, t.fileName, t.virusFlags);
        SetHelp(kHelpFinalError);
    }
};

}  // namespace

// The buffer is borrowed and may be null. It has to outlive the dialog, because Answer writes to
// it just before closing.
VirusFoundDialog::VirusFoundDialog(owl::Window* parent, owl::ResId resource, desk::UIBuffer* ui)
    : ZorvDialog(parent, resource), ui_(ui) {}

VirusFoundDialog::~VirusFoundDialog() = default;

void VirusFoundDialog::SetTexts(const std::string& virusName, const std::string& fileName, uint16_t virusFlags) {
    virusName_ = virusName;
    fileName_ = fileName;
    // For example, flags 0x07 are stored as 0x03, and 0x04 as 0, which counts as cureable.
    flags_ = uint16_t(virusFlags & (kDestructive | kCannotCure));
}

std::string VirusFoundDialog::StatusText() {
    UINT id = IDS_CUREABLE;
    // The destructive bit wins when both are set: 0x03 gives the destructive text, 0x02 alone the
    // cannot-cure text.
    if (flags_ & kDestructive) {
        id = IDS_DESTRUCTIVE_VIRUS;
    } else if (flags_ & kCannotCure) {
        id = IDS_CANNOT_CURE;
    }
    // Called before the window exists, this would return the right text but leave remove enabled.
    if (flags_ && GetHandle()) {
        if (HWND remove = GetDlgItem(IDC_REMOVE)) ::EnableWindow(remove, FALSE);
    }
    return AppString(id);
}

void VirusFoundDialog::SetHeadingFont(int control, int height) {
    HFONT font = CreateLabelFont(height, kHeadingWidth, kHeadingWeight);
    SetDialogFont(font);
    // WM_SETFONT does not hand over ownership and the control goes on drawing with the font, so it
    // must not be deleted here.
    if (font) ::SendDlgItemMessageA(GetHandle(), control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void VirusFoundDialog::CloseWindow(int retVal) {
    SetHelp(0);
    ZorvDialog::CloseWindow(retVal);
}

// Writes first and closes second, so the answer is in place when Execute returns. The dialog
// result is IDCANCEL for every answer; only the answer word tells which one was given. CloseWindow
// is called directly, because an IDCANCEL command would end in CmIgnore and ask the question.
void VirusFoundDialog::Answer(uint32_t answer) {
    if (ui_) ui_->answer = answer;
    CloseWindow(IDCANCEL);
}

void VirusFoundDialog::AnswerAfterQuestion(uint32_t answer) {
    ZorvApplication* app = GetZorvApp();
    if (!app) return;
    const std::string text = AppString(IDS_IGNORE_QUESTION);
    // Any result but Yes leaves the dialog open and the answer word untouched.
    if (AskWarningQuestion(*app, this, text.c_str()) != kBoxYes) return;
    Answer(answer);
}

void VirusFoundDialog::CmMoreInformation() {
    // The engine handle comes from the UIBuffer, so without one the button does nothing.
    if (!ui_ || !ui_->engineHandle) return;
    ShowMoreInformation(this, ui_->engineHandle, virusName_.c_str());
}

LRESULT VirusFoundDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // Enter comes as IDOK when the focused control does not take it itself:
    // it presses the focused button, and does nothing when no button of the
    // dialog has the focus. Esc (and the close box) is Ignore, with Ignore's
    // question: no key leaves the virus without it.
    if (id == IDOK && !control) {
        PressFocusedButton();
        return 0;
    }
    // Unlike the test for Enter, this one ignores `control`, so a button with the id IDCANCEL
    // would ask the question too. The base class does not see the command and cannot close the
    // dialog by itself.
    if (id == IDCANCEL) {
        CmIgnore();
        return 0;
    }
    return ZorvDialog::EvCommand(id, control, notifyCode);
}

void VirusFoundDialog::PressFocusedButton() {
    HWND focus = ::GetFocus();
    // The switch below calls the handlers directly, past the checks Windows makes for a click. So
    // a disabled remove button has to be refused here, and the focus has to be on a direct child,
    // because control ids mean something only within their own dialog.
    if (!focus || ::GetParent(focus) != GetHandle() || !::IsWindowEnabled(focus) || !::IsWindowVisible(focus)) return;
    switch (::GetDlgCtrlID(focus)) {
    case IDC_REMOVE: CmRemove(); break;
    case IDC_DELETE: CmDelete(); break;
    case IDC_IGNORE: CmIgnore(); break;
    case IDC_STOP: CmStop(); break;
    case IDC_MORE_INFO: CmMoreInformation(); break;
    default: break;
    }
}

bool VirusFoundDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_REMOVE, &VirusFoundDialog::CmRemove>(),
        owl::Command<IDC_DELETE, &VirusFoundDialog::CmDelete>(),
        owl::Command<IDC_IGNORE, &VirusFoundDialog::CmIgnore>(),
        owl::Command<IDC_STOP, &VirusFoundDialog::CmStop>(),
        owl::Command<IDC_MORE_INFO, &VirusFoundDialog::CmMoreInformation>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

// `frameHandle` is used only for kErrorInBoot; the other kinds ignore it.
bool RunVirusFoundDialog(owl::Window* owner, desk::VirusDialog kind, const desk::VirusDialogTexts& texts,
                         desk::UIBuffer* ui, AvBuffer* frameHandle) {
    std::unique_ptr<VirusFoundDialog> dialog;
    switch (kind) {
        case desk::VirusDialog::kInMemory: dialog = std::make_unique<VirusInMemFoundDialog>(owner, texts, ui); break;
        case desk::VirusDialog::kInFile: dialog = std::make_unique<VirusInFileFoundDialog>(owner, texts, ui); break;
        case desk::VirusDialog::kInBoot: dialog = std::make_unique<VirusInBootFoundDialog>(owner, texts, ui); break;
        case desk::VirusDialog::kErrorInMemory:
            dialog = std::make_unique<ErrVirusInMemFoundDialog>(owner, texts, ui);
            break;
        case desk::VirusDialog::kErrorInFile:
            dialog = std::make_unique<ErrVirusInFileFoundDialog>(owner, texts, ui);
            break;
        case desk::VirusDialog::kErrorInBoot:
            dialog = std::make_unique<ErrVirusInBootFoundDialog>(owner, texts, ui, frameHandle);
            break;
        case desk::VirusDialog::kFinalError:
            dialog = std::make_unique<FinalErrHandlingVirusDialog>(owner, texts, ui);
            break;
    }
    // A kind that matches no case leaves the pointer empty, and nothing is shown.
    if (!dialog) return false;
    const int result = dialog->Execute();
    // The constructor has already set a help context, and if Execute fails to open the window
    // CloseWindow may not have run to clear it.
    SetHelp(0);
    // Answer closes with IDCANCEL, which is 2, so an answered dialog gives true whatever the
    // answer was.
    return result != 0;
}

}  // namespace av
