// TovoMDIClient: the MDI client of scandesk's frame. The application makes
// it before the frame and hands it over; the frame then owns it.
//
// It counts the MDI children made through it (WM_MDICREATE that made a
// window) and destroyed (WM_MDIDESTROY); the application's idle step shows the toolbar when the
// count is 0.
#pragma once

#include "owl.h"

namespace av {

class TovoMDIClient : public owl::MDIClient {
public:
    TovoMDIClient() = default;

    // Open MDI children (signed: it is only raised and lowered).
    int ChildCount() const { return childCount_; }

    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    LRESULT EvMDICreate(WPARAM wParam, LPARAM lParam);
    LRESULT EvMDIDestroy(WPARAM wParam, LPARAM lParam);

    int childCount_ = 0;
};

}  // namespace av
