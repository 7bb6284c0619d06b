// DetailsDialog: one result of a scan (template 41): the object, the virus
// and the action taken, with "More information" about the virus. The text
// is a result line: name, tab, virus, tab, action (name and virus lose their
// surrounding blanks). Its OK button (9999) closes it.
#pragma once

#include <string>

#include "scaneng.h"
#include "tovo_dialog.h"

namespace av {

class DetailsDialog : public TovoDialog {
public:
    // `handle` is the engine handle that positions the virus-name list (the
    // frame's; the scan's duplicate may be gone).
    DetailsDialog(owl::Window* parent, const std::string& line, AvBuffer* handle);

    bool EvInitDialog(HWND focus) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    const std::string& ObjectText() const { return object_; }
    const std::string& VirusText() const { return virus_; }
    const std::string& ActionText() const { return action_; }

private:
    void CmOk() { CloseWindow(1); }
    void CmMoreInformation();

    AvBuffer* handle_;
    std::string object_;
    std::string virus_;
    std::string action_;
};

}  // namespace av
