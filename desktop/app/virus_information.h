// What the desktop shows about one virus: filling a desk::VirusInfoRecord
// from the engine's description (_DllAvMakeText on "VIRINFO.DAT"), and the
// "Virus Information" window (template 34) that shows one.
//
// The information window is modal. Opened from the virus list it is
// navigable: it shows the list's current virus and its arrows move the list
// (VirusNavigator); opened from elsewhere it shows its own record and hides
// the arrows.
#pragma once

#include <windows.h>

#include <string>

#include "scaneng.h"
#include "virus_info.h"
#include "zorv_dialog.h"

namespace av {

// The description file "VIRINFO.DAT" of the program directory, opened for
// shared reading; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenDescriptionFile();

// A record for `name`: empty unless name, handle and file are all given;
// then the engine describes the virus its list stands on (callers position
// the list at the name first) and the version is the file's version less 100
// times the product's version offset.
desk::VirusInfoRecord MakeVirusInfo(const std::string& name, AvBuffer* handle, HANDLE descriptionFile);

// The list the navigable information window moves.
class VirusNavigator {
public:
    virtual ~VirusNavigator() = default;
    virtual const desk::VirusInfoRecord& CurrentVirus() const = 0;
    virtual void LineUp() = 0;
    virtual void LineDown() = 0;
    virtual bool AtStart() const = 0;
    virtual bool AtEnd() const = 0;
};

class VirusInformationDialog : public ZorvDialog {
public:
    // `navigator` null: not navigable (assign Record() before Execute).
    VirusInformationDialog(owl::Window* parent, VirusNavigator* navigator);
    ~VirusInformationDialog() override;

    desk::VirusInfoRecord& Record() { return record_; }
    void SetupWindow() override;
    // The focus stays where the set-up put it (on Next in the list's
    // window) instead of going to the first control.
    bool EvInitDialog(HWND focus) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void Show(const desk::VirusInfoRecord& rec);
    void CmPrevious();
    void CmNext();
    void CmOk() { CloseWindow(IDCANCEL); }
    void EnableArrows(bool on);

    VirusNavigator* navigator_;
    desk::VirusInfoRecord record_;
    HFONT versionFont_ = nullptr;
};

}  // namespace av
