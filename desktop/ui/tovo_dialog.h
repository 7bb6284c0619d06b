// TovoDialog: the base of the desktop scanner's own dialogs and windows
// (toolbar, scan windows, options, results, details, about, browser and
// scheduler dialogs).
//
// On top of ZorvDialog it forwards control hints to the status bar, gives the
// dialog its own help context (used by the help command 9997), and takes the
// main window's accelerator table (resource 1001), so the menu's shortcut
// keys work while a desktop dialog has the focus. The Exit command (10012)
// closes the main window with IDCANCEL, except while a modal window of the
// program is up (ZorvApplication::ModalDepth), when it does nothing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "zorv_dialog.h"

namespace av {

class TovoDialog : public ZorvDialog {
public:
    // `helpContext` 0: the application's help context serves.
    TovoDialog(owl::Window* parent, owl::ResId resource, uint32_t helpContext = 0, HINSTANCE module = nullptr);
    ~TovoDialog() override;

    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void CmExit();
};

}  // namespace av
