// TovoMDIChild: the MDI child frame of scandesk's windows inside the MDI
// client (scan windows and their progress windows, results windows).
//
// It opens over the whole client area of the MDI client, without a
// maximize box, with accelerator table 1001, and keeps itself below the
// toolbar band (50 pixels) and inside the frame: a move that puts its top
// above the band or its left edge left of the client area cuts it there; one
// that puts it past the right or bottom edge slides it back (the bottom ends
// 25 pixels above the client area's bottom). Its tracking sizes come from
// the Set* calls or, when no maximum is given, from the MDI client (the
// whole client width at least; half of it for the virus list, which opens
// in the right half). When the virus list's child goes, the frame forgets
// it.
//
// Closing from the system menu (SC_CLOSE) a child whose client window is a
// ScanningDialog stops that scan instead of closing the window; the window
// goes when the scan ends. Like every MDI child it is deleted after its
// window is destroyed.
#pragma once

#include "owl.h"

namespace av {

class TovoMDIChild : public owl::MDIChild {
public:
    // `client` is adopted; `icon` 0 for none. Minimum sizes 0 mean none.
    TovoMDIChild(owl::MDIClient& parent, const char* caption, owl::Window* client, int minWidth = 0,
                 int minHeight = 0, int icon = 0);

    // A width below 0 or a height of 0 or less is ignored.
    TovoMDIChild& SetMinWidth(int width);
    TovoMDIChild& SetMinHeight(int height);
    TovoMDIChild& SetMaxWidth(int width);
    TovoMDIChild& SetMaxHeight(int height);
    void SetMaximizeBox(bool on);

    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    void EvWindowPosChanged(WINDOWPOS& pos);
    void EvGetMinMaxInfo(MINMAXINFO& info);
    void EvSysCommand(UINT command, POINT point);
    void EvDestroy();

private:
    int minWidth_;
    int minHeight_;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
    int icon_;
    bool adjusting_ = false;
};

}  // namespace av
