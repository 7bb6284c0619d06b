// TFormAbout: the maker's emblem behind the version, the build date (day
// and month swapped when the date type is month first) and an OK button.
#pragma once

#include "form.h"
#include "options.h"

namespace av::sched {

enum : int { kButtonAboutOk = IDOK, kLabelVersion = 501, kLabelDate = 502 };

class TFormAbout : public vcl::Form {
public:
    explicit TFormAbout(const SchedulerOptions& options) : options_(options) {}
    ~TFormAbout() override;
    bool Construct(HWND owner);

protected:
    // The emblem is painted as the form's background, behind the controls.
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnCommand(int id, int code, HWND control) override;
    void FormActivate() override;

private:
    const SchedulerOptions& options_;
    HBITMAP emblem_ = nullptr;
};

}  // namespace av::sched
