// ResultsDialog: the results window of a scan (template 23, help context
// 15, in a TovoMDIChild captioned "Scan Results of <Scanner n>"): the
// scan's totals, the results of the infected objects, the report file, the
// custom warning, the reboot offer, printing and the details window.
//
// It takes what it needs of its scan when it is made (the result lines and
// the list file's name, the totals, the report), so it keeps working after
// its scan window scans again or closes. Its close button deletes the
// scan's result list file only while that scan window still exists and the
// file is still that scan's; Enter and Esc close it and leave the file.
#pragma once

#include <string>

#include "result_list.h"
#include "report_file.h"
#include "scan_window.h"
#include "tovo_dialog.h"

namespace av {

class TovoWindow;

// The owner-drawn list of results: name, virus and action in three
// columns, in a bold Arial font; white on blue when selected.
// Where the three columns of the results list begin, for a list `width`
// pixels wide: the name from 5, the virus from `virus`, the action from
// `action`. At the narrowest (up to about 420 pixels) 150 and 290; a wider
// list gives each column its share, so long names are not cut.
struct ResultColumns {
    int virus;
    int action;
};
ResultColumns ResultColumnsFor(int width);

class ResultsListBox : public owl::ListBox {
public:
    ResultsListBox(owl::Window* parent, int id);
    ~ResultsListBox() override;
    void MeasureItem(MEASUREITEMSTRUCT& mis) override;
    void ODADrawEntire(DRAWITEMSTRUCT& dis) override;
    void ODAFocus(DRAWITEMSTRUCT& dis) override;
    void ODASelect(DRAWITEMSTRUCT& dis) override;

private:
    HFONT font_ = nullptr;
};

class ResultsDialog : public TovoDialog {
public:
    // Made when the scan ends, while the scan's engine duplicate and its
    // times still exist: writes the report file when the options ask for
    // one. `scanChild` is the MDI child window of the scan window.
    ResultsDialog(owl::Window* parent, TovoWindow& frame, desk::ScanWindowCore& scan, HWND scanChild);
    ~ResultsDialog() override;

    bool EvInitDialog(HWND focus) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    const desk::ResultsSnapshot& Snapshot() const { return snapshot_; }
    const desk::ResultsFigures& Figures() const { return figures_; }

private:
    void WriteReport(desk::ScanWindowCore& scan);
    void CmClose();
    void CmPrint();
    void LbDoubleClick();
    void EvSize(UINT sizeType, SIZE clientSize);
    void EvDestroy();
    void CloseOwnChild();

    TovoWindow& frame_;
    HWND scanChild_;
    desk::ResultsSnapshot snapshot_;
    desk::ResultsFigures figures_;
    ResultsListBox* list_;
};

}  // namespace av
