// ZorvMessageBox: the desktop's modal message box with an image.
//
// The box shows its caption, its text in a static control and a picture in
// an image button of the control library (SetImageMessage with the image's
// base name and count). It cannot be closed by Esc or the close box: it ends
// only by its buttons, OK (9999) with 1, Yes (9996) with 6 and No (9995)
// with 7. Enter presses the button that has the focus; with none focused the
// command IDOK ends it with 1. Callers take only 6 as Yes: 1 is no answer.
// A text longer than the template's room grows the box so that it shows
// whole.
// Its help context, help file and brush are the application's at
// construction.
//
// ShowZorvMessageBox is the desktop's ShowMessageBox: type 150 is the
// exclamation box (template 16, image "EXCLAMATION", OK), 151 the question
// (template 17, image "QUESTION", Yes and No).
#pragma once

#include <windows.h>

#include <string>

#include "zorv_dialog.h"

namespace av {

class ZorvApplication;

// Message box types of ShowMessageBox.
inline constexpr int kExclamationBox = 150;
inline constexpr int kQuestionBox = 151;
// Captions: string 11001 ("Error") for errors, 11043 ("Warning") for
// questions.
inline constexpr UINT kErrorCaptionString = 11001;
inline constexpr UINT kWarningCaptionString = 11043;
// Results.
inline constexpr int kBoxOk = 1;
inline constexpr int kBoxYes = 6;
inline constexpr int kBoxNo = 7;

class ZorvMessageBox : public ZorvDialog {
public:
    // `imageName` (none: no image) with `imageCount` state images goes to
    // control `imageControl`; `text` to control `textControl` (0: none);
    // `caption` becomes the title when not empty. Texts are copied (at most
    // 511 characters).
    ZorvMessageBox(owl::Window* parent, owl::ResId resource, const char* imageName, int imageCount, int imageControl,
                   const char* caption, const char* text, int textControl, HINSTANCE module = nullptr);
    ~ZorvMessageBox() override;

    bool EvInitDialog(HWND focus) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void FitText();
    void CmOkButton() { CloseWindow(kBoxOk); }
    void CmYesButton() { CloseWindow(kBoxYes); }
    void CmNoButton() { CloseWindow(kBoxNo); }

    std::string imageName_;
    int imageCount_;
    int imageControl_;
    int textControl_;
};

// Beeps first (MessageBeep(-1)) when `beep` is set; then runs the box of
// `type` (150 or 151, see the file comment) modally, owned by `parent` (none:
// no owner), and returns its result; any other type shows nothing and
// returns 0. The templates and images come from `module` (none: the
// program).
int ShowZorvMessageBox(const char* caption, const char* text, int type, owl::Window* parent, bool beep,
                       HINSTANCE module = nullptr);

// The desktop's two usual boxes through the application's ShowMessageBox:
// an error (caption string 11001, type 150) and a warning question (caption
// string 11043, type 151). They return ShowMessageBox's result.
int ShowErrorBox(ZorvApplication& app, owl::Window* parent, const char* text, bool beep = false);
int AskWarningQuestion(ZorvApplication& app, owl::Window* parent, const char* text, bool beep = false);

}  // namespace av
