// DisplayMessageDialog: the small wait box without buttons (dialog template
// 42) that shows one text while a long step runs, such as the server update
// at start. It is made modeless (Create) and destroyed by its user.
#pragma once

#include "owl.h"

namespace av {

class DisplayMessageDialog : public owl::Dialog {
public:
    // `text` is shown in control 12114; it is not copied and must outlive
    // the window.
    DisplayMessageDialog(owl::Window* parent, const char* text);

    // The base set-up, the text, then the box centred horizontally on the
    // screen and 20 pixels above the vertical centre (size kept, no repaint).
    void SetupWindow() override;

private:
    const char* text_;
};

}  // namespace av
