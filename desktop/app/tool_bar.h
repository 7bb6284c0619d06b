// ToolBar: the band of image buttons under the frame's menu (template 11),
// a popup owned through the MDI client that lies over the top 50 pixels of
// the frame's client area: New Scan, Virus List, Internet, Scheduler,
// Options, Help and Exit.
//
// Help asks the window that last gave the frame the focus for its own help
// (command 9997); without one it opens the help file at context 1 (34 while
// the scheduler dialog is open). Enter and Esc do nothing; the close box
// and Alt+Space act on the frame.
//
// The band is a popup of its own, so a modal window that disables the frame
// would leave it live: the frame disables it while any modal window of the
// program is up (TovoWindow::UpdateToolBarEnabled), and it takes no command
// meanwhile, also one sent to it.
#pragma once

#include "tovo_dialog.h"

namespace av {

class TovoWindow;

class ToolBar : public TovoDialog {
public:
    ToolBar(owl::Window* parent, owl::ResId resource, TovoWindow& frame);

    void SetupWindow() override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // Over the frame's client area, as wide as it and 50 pixels high.
    void PlaceInFrame();
    void SetJustCreated() { justCreated_ = true; }
    // The just-created flag, cleared.
    bool TakeJustCreated();

private:
    void EvSize(UINT sizeType, SIZE clientSize);
    void EvSysCommand(UINT command, POINT point);
    void EvRButtonDown(UINT keys, POINT point);
    void EvDestroy();
    void CmNewScan();
    void CmExit();
    void CmHelp();
    void CmOptions();
    void CmVirusList();
    void CmInternet();
    void CmScheduler();

    TovoWindow& frame_;
    bool justCreated_ = false;
};

}  // namespace av
