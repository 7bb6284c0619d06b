/*
 * Builds a record of one virus from the engine's description and shows it in a modal window.
 * MakeVirusInfo lets the engine write into local buffers and copies the result into a
 * desk::VirusInfoRecord, so the record does not depend on the engine or the file afterwards.
 * VirusInformationDialog shows its own record or, given a navigator, reads the navigator's current
 * one again after each move. The navigator is borrowed and has to outlive the dialog.
 */
#include "virus_information.h"

#include <vector>

#include "desk_win32.h"
#include "engine_buffers.h"
#include "file_wrappers.h"
#include "resource.h"
#include "tovo_app.h"
#include "win32_helpers.h"

namespace av {

namespace {

constexpr size_t kDirectorySize = 512;
constexpr char kDescriptionFile[] = "VIRINFO.DAT";
// Arguments of _DllAvMakeText that the engine ignores.
constexpr AvU32 kIgnoredLong = 0;
constexpr AvU16 kIgnoredWord = 1;
// The version's font.
constexpr int kVersionFontHeight = 10;
constexpr int kVersionFontWidth = 5;
constexpr int kBoldWeight = 700;

}  // namespace

// The path starts from the program's directory, so the current directory does not matter. The
// caller owns the handle and closes it.
HANDLE OpenDescriptionFile() {
    char directory[kDirectorySize] = {};
    GetExeDirectory(directory, sizeof directory);
    const std::string path = std::string(directory) + "\\" + kDescriptionFile;
    return OpenFileRead(path.c_str());
}

desk::VirusInfoRecord MakeVirusInfo(const std::string& name, AvBuffer* handle, HANDLE descriptionFile) {
    desk::VirusInfoRecord rec;
    TovoApp* app = TovoApp::Current();
    // The name is set only after this check, so a refused call returns a record whose name is
    // empty too.
    if (name.empty() || !handle || descriptionFile == INVALID_HANDLE_VALUE || !app ||
        !app->Engine()._DllAvMakeText) {
        return rec;
    }
    rec.name = name;
    // One byte longer than the length given to the engine, which leaves room for a terminator even
    // when the text fills all kVirusTextLength bytes.
    std::vector<char> text(desk::kVirusTextLength + 1, 0);
    std::vector<char> work(desk::kVirusTextLength, 0);
    AvU16 size = 0, flags = 0, info = 0, version = 0;
    // A failed size query returns INVALID_FILE_SIZE, which is passed on as 0 rather than as a huge
    // size.
    const DWORD fileSize = GetFileSize(descriptionFile, nullptr);
    app->Engine()._DllAvMakeText(handle, reinterpret_cast<AvFileHandle>(descriptionFile), &size, &flags, &info,
                                 text.data(), work.data(), desk::kVirusTextLength, kIgnoredLong,
                                 fileSize == INVALID_FILE_SIZE ? 0 : fileSize, kIgnoredWord, &version);
    // Guarantees an end for the copy below, which stops at the first zero byte.
    text.back() = 0;
    rec.text = text.data();
    rec.size = size;
    rec.infectionFlags = flags;
    rec.infoByte = info;
    rec.version = desk::ShownDescriptionVersion(version, app->GetVersionOffset());
    return rec;
}

VirusInformationDialog::VirusInformationDialog(owl::Window* parent, VirusNavigator* navigator)
    : ZorvDialog(parent, IDD_VIRUS_INFORMATION), navigator_(navigator) {}

VirusInformationDialog::~VirusInformationDialog() {
    // The version control only borrows the font, so it is kept until the dialog object goes.
    if (versionFont_) DeleteObject(versionFont_);
}

void VirusInformationDialog::SetupWindow() {
    ZorvDialog::SetupWindow();
    versionFont_ = CreateLabelFont(kVersionFontHeight, kVersionFontWidth, kBoldWeight);
    if (versionFont_) ::SendDlgItemMessageA(GetHandle(), IDC_INFO_VERSION, WM_SETFONT, reinterpret_cast<WPARAM>(versionFont_), TRUE);
    if (navigator_) {
        Show(navigator_->CurrentVirus());
        EnableArrows(true);
        if (HWND next = GetDlgItem(IDC_INFO_NEXT)) ::SetFocus(next);
    } else {
        // Without a navigator the arrow handlers return at once, so the arrows are hidden rather
        // than left without effect.
        Show(record_);
        for (int id : {IDC_INFO_NEXT, IDC_INFO_PREVIOUS}) {
            if (HWND arrow = GetDlgItem(id)) ::ShowWindow(arrow, SW_HIDE);
        }
    }
}

bool VirusInformationDialog::EvInitDialog(HWND focus) {
    const bool defaultFocus = ZorvDialog::EvInitDialog(focus);
    // False tells Windows that the focus is already set; true would let it move the focus to the
    // default control.
    return navigator_ ? false : defaultFocus;
}

void VirusInformationDialog::Show(const desk::VirusInfoRecord& rec) {
    const ResourceDeskStrings strings;
    SetDlgItemText(IDC_INFO_NAME, rec.name.c_str());
    // The description scrolls in a read-only text; its line ends are those
    // the text control breaks at.
    std::string description;
    for (size_t i = 0; i < rec.text.size(); ++i) {
        // Adds a carriage return only where one is missing: "a\nb" becomes "a\r\nb", while
        // "a\r\nb" stays as it is.
        if (rec.text[i] == '\n' && (i == 0 || rec.text[i - 1] != '\r')) description += '\r';
        description += rec.text[i];
    }
    SetDlgItemText(IDC_INFO_DESCRIPTION, description.c_str());
    SetDlgItemText(IDC_INFO_VERSION, desk::VersionText(rec).c_str());
    SetDlgItemText(IDC_INFO_OBJECTS, desk::ObjectsText(rec, strings).c_str());
    SetDlgItemText(IDC_INFO_IN_THE_WILD, desk::InTheWildText(rec, strings).c_str());
    SetDlgItemText(IDC_INFO_TYPE, desk::TypeText(rec, strings).c_str());
    SetDlgItemText(IDC_INFO_SIZE, desk::SizeText(rec, strings).c_str());
    SetDlgItemText(IDC_INFO_RESIDENT, desk::ResidentText(rec, strings).c_str());
}

// Takes in the OK button as well, so that none of the three can be pressed while a move is under
// way.
void VirusInformationDialog::EnableArrows(bool on) {
    for (int id : {IDC_OK_BUTTON, IDC_INFO_NEXT, IDC_INFO_PREVIOUS}) {
        if (HWND button = GetDlgItem(id)) ::EnableWindow(button, on);
    }
}

void VirusInformationDialog::CmPrevious() {
    if (!navigator_) return;
    // This may disable the very button that has the focus, which is why both outcomes below set
    // the focus again.
    EnableArrows(false);
    navigator_->LineUp();
    Show(navigator_->CurrentVirus());
    // Enables both arrows before the test for the start, so that stepping back from the last virus
    // makes Next usable again.
    EnableArrows(true);
    if (navigator_->AtStart()) {
        if (HWND previous = GetDlgItem(IDC_INFO_PREVIOUS)) ::EnableWindow(previous, FALSE);
        // A disabled button takes no keyboard input, so the focus passes to the arrow that still
        // works.
        if (HWND next = GetDlgItem(IDC_INFO_NEXT)) ::SetFocus(next);
    } else if (HWND previous = GetDlgItem(IDC_INFO_PREVIOUS)) {
        ::SetFocus(previous);
    }
}

// The mirror of CmPrevious. On the second of three viruses, one press moves to the third; AtEnd is
// then true, Next is disabled and Previous gets the focus.
void VirusInformationDialog::CmNext() {
    if (!navigator_) return;
    EnableArrows(false);
    navigator_->LineDown();
    Show(navigator_->CurrentVirus());
    EnableArrows(true);
    if (navigator_->AtEnd()) {
        if (HWND next = GetDlgItem(IDC_INFO_NEXT)) ::EnableWindow(next, FALSE);
        if (HWND previous = GetDlgItem(IDC_INFO_PREVIOUS)) ::SetFocus(previous);
    } else if (HWND next = GetDlgItem(IDC_INFO_NEXT)) {
        ::SetFocus(next);
    }
}

bool VirusInformationDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_INFO_PREVIOUS, &VirusInformationDialog::CmPrevious>(),
        owl::Command<IDC_INFO_NEXT, &VirusInformationDialog::CmNext>(),
        owl::Command<IDC_OK_BUTTON, &VirusInformationDialog::CmOk>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

}  // namespace av
