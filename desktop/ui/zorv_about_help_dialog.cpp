#include "zorv_about_help_dialog.h"

#include <cstdio>
#include <cstring>

#include "common_calls.h"
#include "resource.h"

namespace av {

namespace {

// Lines are read in pieces of at most this many characters.
constexpr int kLinePiece = 254;
// Each line goes into the edit control followed by a soft line break.
constexpr char kLineEnd[] = "\r\r\n";

}  // namespace

ZorvAboutHelpDialog::ZorvAboutHelpDialog(owl::Window* parent, owl::ResId resource, int y, const char* textPath,
                                         HINSTANCE module)
    : ZorvDialog(parent, resource, module), y_(y)
{
    if (textPath) {
        path_ = textPath;
    } else {
        char directory[512] = {};
        GetProgramDirectory(directory);
        path_ = std::string(directory) + kCustomerTextFile;
    }
}

ZorvAboutHelpDialog::~ZorvAboutHelpDialog() = default;

bool ZorvAboutHelpDialog::CanOpenText() const
{
    FILE* file = std::fopen(path_.c_str(), "r");
    if (!file) {
        return false;
    }
    std::fclose(file);
    return true;
}

void ZorvAboutHelpDialog::AppendText()
{
    FILE* file = std::fopen(path_.c_str(), "r");
    if (!file) {
        return;
    }
    HWND edit = GetDlgItem(IDC_CUSTOMER_TEXT);
    char piece[kLinePiece + 1];
    std::string line;
    while (std::fgets(piece, sizeof piece, file)) {
        size_t length = std::strlen(piece);
        while (length > 0 && (piece[length - 1] == '\n' || piece[length - 1] == '\r')) {
            piece[--length] = '\0';
        }
        line.assign(piece, length);
        line += kLineEnd;
        ::SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    }
    std::fclose(file);
}

bool ZorvAboutHelpDialog::EvInitDialog(HWND focus)
{
    const bool result = ZorvDialog::EvInitDialog(focus);
    if (!result) {
        return result;
    }
    AppendText();
    const RECT rect = GetWindowRect();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    MoveWindow((GetSystemMetrics(SM_CXSCREEN) - width) / 2, y_, width, height, false);
    // The text opens at its first line with the caret at its start and
    // nothing selected (appending left the caret at the end, and the focus
    // a dialog gives an edit would select it all).
    if (HWND edit = GetDlgItem(IDC_CUSTOMER_TEXT)) {
        ::SetFocus(edit);
        ::SendMessageA(edit, EM_SETSEL, 0, 0);
        ::SendMessageA(edit, EM_SCROLLCARET, 0, 0);
        return false;  // the focus is set
    }
    return result;
}

bool ZorvAboutHelpDialog::HandleMessage(const owl::Message& m, LRESULT& result)
{
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &ZorvAboutHelpDialog::CmClose>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

}  // namespace av
