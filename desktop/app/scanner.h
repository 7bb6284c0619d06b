// Scanner: the scan window (template 14, help context 10, in a
// TovoMDIChild captioned "Scanner <n>"): the target list of its scan-target
// tree, drawn by ScannerListBox beside a scroll bar, the drive-kind boxes,
// "Use default options", Scan Now, save as the default scan list, and close.
//
// Its number comes from the frame's 14 close-button slots: the first free
// slot is its own (slot 0 when all are taken) and its number is the slot +
// 1. Its close button is shown exactly while more than one slot is in use,
// and the last scan window refuses to close until the program exits.
//
// The list shows the tree's window of lines; a cursor move or a tick
// replaces only the list items from the first line that changed, a resize
// or a loaded scan list rebuilds them all.
#pragma once

#include <cstdint>

#include "target_tree.h"
#include "tovo_scanner.h"

namespace av {

class ScannerListBox;

// The list shows at most this many lines.
inline constexpr int kMaxListLines = 50;

class Scanner : public TovoScanner {
public:
    // Owned by the MDI client; the MDI child adopts it.
    Scanner(owl::Window* parent, TovoWindow& frame);
    ~Scanner() override;

    int GetScanNumber() override { return slot_ + 1; }
    void EnableControls(bool enable) override;
    // desk::ScanWindowUi: RefreshList (partial) and the list selection :=
    // the cursor line.
    void RefreshList() override;
    void RefreshList(bool full);

    bool EvInitDialog(HWND focus) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool CanClose() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    // The window is gone: its number is free for the next scan window at
    // once (the object itself may go later).
    void Destroyed() override {
        ReleaseSlot();
        TovoScanner::Destroyed();
    }

    // The list's line `index` (flags 0 past the end).
    const desk::VisibleLine& Line(int index) const;
    desk::ScanTargetTree* Tree() const;
    // The list box's requests.
    void ClickCheck(int item);  // a click (or Space) on an item's check box
    void MoveCursor(int (desk::ScanTargetTree::*move)());
    void FindLetter(char letter);
    // Enter and a double click away from the check box.
    void OpenOrClose();
    int CountWindowLines();

private:
    void EvSize(UINT sizeType, SIZE clientSize);
    int EvCharToItem(UINT key, HWND list, UINT caret);
    void SelectCursorLine();
    void ReleaseSlot();
    void CmScanNow();
    void CmSaveDefaultList();
    void SelectKind(int box, uint16_t kind);
    void CmFloppies() { SelectKind(IDC_FLOPPIES_BOX, desk::kKindRemovable); }
    void CmHardDrives() { SelectKind(IDC_HARD_DRIVES_BOX, desk::kKindFixed); }
    void CmNetworkDrives() { SelectKind(IDC_NETWORK_DRIVES_BOX, desk::kKindOther); }
    void SbLineUp() { MoveCursor(&desk::ScanTargetTree::CursorUp); }
    void SbLineDown() { MoveCursor(&desk::ScanTargetTree::CursorDown); }
    void SbPageUp() { MoveCursor(&desk::ScanTargetTree::PageUp); }
    void SbPageDown() { MoveCursor(&desk::ScanTargetTree::PageDown); }
    void SbTop() { MoveCursor(&desk::ScanTargetTree::GotoFirst); }
    void SbBottom() { MoveCursor(&desk::ScanTargetTree::GotoLast); }
    void SbThumbPosition();
    void LbSelChange();

    static constexpr int IDC_FLOPPIES_BOX = 13210;
    static constexpr int IDC_HARD_DRIVES_BOX = 13211;
    static constexpr int IDC_NETWORK_DRIVES_BOX = 13212;

    // Line records: the current lines and those before the last partial
    // refresh (one more than the list shows, for the end record).
    desk::VisibleLine lines_[kMaxListLines + 1];
    desk::VisibleLine previous_[kMaxListLines + 1];
    int lineCount_ = 0;
    int slot_ = 0;
    bool slotHeld_ = false;
    ScannerListBox* list_;
    owl::ScrollBar* scroll_;
};

}  // namespace av
