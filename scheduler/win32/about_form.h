// TFormAbout: the maker's emblem, the version and the build date (day and
// month swapped when the date type is month first), and an OK button.
#pragma once

#include "form.h"
#include "options.h"

namespace av::sched {

enum : int { kButtonAboutOk = IDOK, kLabelVersion = 501, kLabelDate = 502 };

class TFormAbout : public vcl::Form {
public:
    explicit TFormAbout(const SchedulerOptions& options) : options_(options) {}
    bool Construct(HWND owner);

protected:
    void OnCommand(int id, int code, HWND control) override;
    void FormActivate() override;

private:
    const SchedulerOptions& options_;
};

}  // namespace av::sched
