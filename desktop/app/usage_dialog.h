// UsageDialog: the box "Parameters for command line" (dialog template 38)
// that "/?" shows. It is a plain class-layer dialog, not one of the dialog
// layer's: it runs before the application object exists.
//
// Its two texts 13318 (the syntax line) and 13319 (the example) name the
// program by the word "scandesk"; the dialog puts the program's own base
// name there, and grows so that both lines show whole however long the name
// is. The OK button (9999) ends it with IDCANCEL. Every control's text is
// drawn on a transparent background over the light grey brush.
#pragma once

#include <string>

#include "owl.h"

namespace av {

class UsageDialog : public owl::Dialog {
public:
    // `programPath` is the program's path; its base name (command_line.h)
    // is kept.
    UsageDialog(owl::Window* parent, const char* programPath);

    const std::string& BaseName() const { return baseName_; }

    // The base set-up; the program word of texts 13318 and 13319 replaced
    // by the base name; the dialog centred on the screen with its size,
    // without repainting.
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void FitLines();
    void CmOkButton();
    HBRUSH CtlColor(HDC dc, HWND control, UINT type);
    void ReplaceInText(int controlId);

    std::string baseName_;
};

}  // namespace av
