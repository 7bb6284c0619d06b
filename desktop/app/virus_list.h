// The virus list: VirusListDialog (template 12), a dialog in an MDI child of
// the frame with a search field, the owner-drawn VirusListBox and a scroll
// bar; its "More information" opens the navigable VirusInformationDialog and
// its print button the VirusPrintOptionsDialog.
//
// The list box never holds the whole list: desk::VirusPager keeps the page
// of names that fits, fetched from the engine's virus-name list on the list
// box's own duplicate of the frame's engine handle, so browsing never moves
// the frame's handle. The duplicate is freed when the window goes
// (WM_DESTROY), and the dialog holds the frame's engine origin until then,
// so the engine is unloaded only after it.
//
// The description file "VIRINFO.DAT" is opened when the dialog is made and
// closed when it closes; without it one error box says so and every record
// stays empty (the list still pages and searches).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "scaneng.h"
#include "virus_information.h"
#include "virus_pager.h"
#include "zorv_dialog.h"

namespace av {

namespace desk {
class EngineOrigin;
}

class VirusListDialog;

class VirusListBox : public owl::ListBox, public desk::VirusNameSource, public desk::VirusPagerListener {
public:
    // Makes the duplicate of `frameHandle` (error box 12009 when it fails:
    // the list then stays empty).
    VirusListBox(VirusListDialog* dialog, AvBuffer* frameHandle);
    ~VirusListBox() override;

    AvBuffer* EngineHandle() const { return handle_; }
    desk::VirusPager& Pager() { return pager_; }
    // Frees the duplicate (the window is going).
    void ReleaseEngine();
    // Shows the pager's page and selection.
    void Sync();

    // desk::VirusNameSource over the engine's list.
    const char* First(const char* name, uint16_t* index) override;
    const char* Next() override;
    const char* Prev() override;
    const char* AtPosition(uint16_t position) override;
    void CurrentVirusChanged(const std::string& name) override;

    void MeasureItem(MEASUREITEMSTRUCT& mis) override;
    void ODADrawEntire(DRAWITEMSTRUCT& dis) override;
    void ODAFocus(DRAWITEMSTRUCT& dis) override;
    void ODASelect(DRAWITEMSTRUCT& dis) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // The lines the window shows (at least 1).
    int VisibleLines() const;

private:
    void EvKeyDown(UINT key, UINT repeatCount, UINT flags);
    void EvLButtonDblClk(UINT keys, POINT point);
    void EvSize(UINT sizeType, SIZE clientSize);

    VirusListDialog* dialog_;
    AvBuffer* handle_ = nullptr;
    desk::VirusPager pager_;
};

class VirusListDialog : public ZorvDialog, public VirusNavigator {
public:
    VirusListDialog(owl::Window* parent, AvBuffer* frameHandle, std::shared_ptr<desk::EngineOrigin> origin);
    ~VirusListDialog() override;

    void SetupWindow() override;
    // Closes the list's MDI child with it, so no empty window stays.
    void CloseWindow(int retVal = 0) override;
    // Esc closes the list as its Close button does; Enter does nothing.
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // The list box reports the selected name: the current record is made
    // for it.
    void SetCurrentVirus(const std::string& name);
    const desk::VirusInfoRecord& CurrentVirus() const override { return current_; }
    void SaveCurrentVirus();
    void RestoreCurrentVirus();
    void LineUp() override;
    void LineDown() override;
    bool AtStart() const override;
    bool AtEnd() const override;
    void GoHome();
    VirusListBox* List() const { return list_; }
    // The name the list's selection stands on (also without VIRINFO.DAT,
    // when the records stay empty); whether the list has any name.
    std::string SelectedName() const;
    bool HasNames() const;
    // Sets the scroll bar to the list position of the current name.
    void PositionScrollBar();
    // The number of names (asked once per run).
    int NameCount();
    // Prints the current virus or all, as a summary or in detail.
    void PrintVirusList(bool currentOnly, bool detailed);

private:
    void EvSize(UINT sizeType, SIZE clientSize);
    void EvDestroy();
    void EvScroll(UINT code, int thumbPos, HWND scrollBar);
    void CmPrint();
    void CmMoreInformation();
    void CmClose() { CloseWindow(IDCANCEL); }
    void SelectionChanged();
    void SearchChanged();
    void CloseDescriptionFile();

    std::shared_ptr<desk::EngineOrigin> origin_;
    VirusListBox* list_;
    owl::ScrollBar* scroll_;
    HANDLE descriptionFile_ = INVALID_HANDLE_VALUE;
    desk::VirusInfoRecord current_;
    desk::VirusInfoRecord saved_;
    std::string savedName_;
    bool savedFlag_ = false;
    HFONT labelFont_ = nullptr;
};

}  // namespace av
