// ScannerListBox: the scan window's owner-drawn target list (control
// 13200). Each item is one line of the scan-target tree's window: an
// expansion arrow, the tree's connectors, a check box (empty, partial,
// ticked), the drive, directory or file icon and the name (white on blue
// when ticked). A click on the check box ticks or unticks the line; a click
// elsewhere only selects it. Keys: Space ticks, Up, Down, Page Up, Page
// Down, Home and End move the cursor, Left and Right move the focus to the
// neighbouring controls, a printable character finds the next line that
// begins with it.
#pragma once

#include "owl.h"

namespace av {

class Scanner;

class ScannerListBox : public owl::ListBox {
public:
    ScannerListBox(owl::Window* parent, int id, Scanner& scanner);
    ~ScannerListBox() override;

    // Whether the point (list client coordinates) lies in the check box
    // column of item `index` as last drawn.
    bool InCheckArea(int index, POINT point) const;

    void MeasureItem(MEASUREITEMSTRUCT& mis) override;
    void ODADrawEntire(DRAWITEMSTRUCT& dis) override;
    void ODAFocus(DRAWITEMSTRUCT& dis) override;
    void ODASelect(DRAWITEMSTRUCT& dis) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    enum Image {
        kDriveRemovable, kDriveFixed, kDriveOther, kArrowClosed, kArrowExpanded, kArrowBlank,
        kConnectorLine, kConnectorTee, kConnectorCorner, kCheckEmpty, kCheckPartial, kCheckTicked,
        kFile, kDirectoryClosed, kDirectoryExpanded, kImageCount
    };

    void EvLButtonDown(UINT keys, POINT point);
    void EvKeyDown(UINT key, UINT repeat, UINT flags);
    void EvChar(UINT key, UINT repeat, UINT flags);
    void Blit(HDC dc, Image image, int x, int y, int w, int h);
    RECT NameArea(const DRAWITEMSTRUCT& dis) const;

    Scanner& scanner_;
    HBITMAP images_[kImageCount] = {};
    // x range of each item's check box as last drawn.
    int checkLeft_[51] = {};
    int checkRight_[51] = {};
    HFONT font_ = nullptr;
};

}  // namespace av
