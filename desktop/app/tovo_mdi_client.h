// TovoMDIClient: the MDI client of scandesk's frame. The application makes
// it before the frame and hands it over; the frame then owns it.
//
// It counts the MDI children made through it (WM_MDICREATE that made a
// window) and destroyed (WM_MDIDESTROY); the application's idle step shows
// the toolbar when the count is 0. It allows at most 11 children (a new one
// only while at most 10 are open), shows the status-bar hints that the
// dialogs send (StatusHintMessage: wParam show or clear, lParam the string
// id), and after Close All opens one fresh scan window unless the program is
// exiting.
#pragma once

#include <string>

#include "owl.h"

namespace av {

class TovoMDIClient : public owl::MDIClient {
public:
    TovoMDIClient() = default;

    // Open MDI children (signed: it is only raised and lowered).
    int ChildCount() const { return childCount_; }

    // True while at most 10 children are open; otherwise message 12093 with
    // the count, and false.
    bool CanCreateChild();
    // The base; when it closed them all and the program is not exiting, a
    // new scan window.
    bool CloseChildren() override;

    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    LRESULT EvMDICreate(WPARAM wParam, LPARAM lParam);
    LRESULT EvMDIDestroy(WPARAM wParam, LPARAM lParam);
    LRESULT EvStatusHint(WPARAM show, LPARAM id);
    void CmIgnored() {}

    int childCount_ = 0;
    std::string lastHint_;
};

}  // namespace av
