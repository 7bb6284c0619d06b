// TFormEnd, the end dialog of the close decision: minimise the program,
// terminate it, or go back. Esc is Cancel; closing the dialog any other way
// (Alt+F4) keeps the choice Minimize.
#pragma once

#include "controls.h"
#include "form.h"

namespace av::sched {

enum : int { kEndMinimize = 0, kEndTerminate = 1, kEndCancel = 2 };
enum : int { kBitBtnMin = 401, kBitBtnEnd = 402, kBitBtnCancel = IDCANCEL };

class TFormEnd : public vcl::Form {
public:
    explicit TFormEnd(bool showHints) : showHints_(showHints) {}
    bool Construct(HWND owner);
    int Choice() const { return choice_; }

protected:
    void OnCommand(int id, int code, HWND control) override;
    void FormActivate() override;

private:
    bool showHints_;
    int choice_ = kEndMinimize;
    vcl::Hints hints_;
};

}  // namespace av::sched
