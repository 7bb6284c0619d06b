// Controls: window objects on classes that the system or a control library
// defines (LISTBOX, SCROLLBAR, EDIT, STATIC, BUTTON, zorButton ...).
//
// A control object is made in one of two ways:
//  - from a dialog template's control: Control(parent, controlId). Nothing is
//    created; when the parent's SetupWindow runs (for a dialog: on
//    WM_INITDIALOG) the object is bound to the template's control with that
//    id and takes over its messages, so the control's messages reach the
//    object's response table;
//  - as a new window: Control(parent, id, text, x, y, w, h) on GetClassName's
//    class, created by the parent's SetupWindow or by Create.
// The parent object owns the control object.
//
// Owner-drawn controls: the parent hands WM_DRAWITEM, WM_MEASUREITEM,
// WM_COMPAREITEM and WM_DELETEITEM for a control id to the control object
// with that id (DrawItem, MeasureItem, CompareItem, DeleteItem); DrawItem
// calls ODADrawEntire, ODAFocus or ODASelect by the item action. Scroll-bar
// notifications (WM_HSCROLL/WM_VSCROLL from a scroll-bar control) are first
// given to the control's ScrollNotify, then to the parent's tables.
#pragma once

#include <windows.h>

#include <string>

#include "window.h"

namespace owl {

class Control : public Window {
public:
    // The control `controlId` of the parent's dialog template.
    Control(Window* parent, int controlId);
    // A new control window of GetClassName's class.
    Control(Window* parent, int id, const char* text, int x, int y, int w, int h, HINSTANCE module = nullptr);

    int GetId() const;
    std::string GetText() const;
    void SetText(const char* text);

    // Owner-draw operations; the defaults draw and measure nothing.
    virtual void DrawItem(DRAWITEMSTRUCT& dis);
    virtual void MeasureItem(MEASUREITEMSTRUCT& mis);
    virtual int CompareItem(COMPAREITEMSTRUCT& cis);
    virtual void DeleteItem(DELETEITEMSTRUCT& dis);
    virtual void ODADrawEntire(DRAWITEMSTRUCT& dis);
    virtual void ODAFocus(DRAWITEMSTRUCT& dis);
    virtual void ODASelect(DRAWITEMSTRUCT& dis);
    // A scroll-bar notification from this control; the default does nothing.
    virtual void ScrollNotify(UINT code, int thumbPos);

    bool HandleMessage(const Message& m, LRESULT& result) override;
    const char* GetClassName() override;

    // WM_PAINT of a control: its class draws it.
    void EvPaint();
};

// A check box or radio button (BUTTON, or any class answering BM_GETCHECK and
// BM_SETCHECK, such as zorCheckBox and zorRadio).
class CheckBox : public Control {
public:
    using Control::Control;
    UINT GetCheck() const;
    void SetCheck(UINT state);
    const char* GetClassName() override { return "BUTTON"; }
};

class Static : public Control {
public:
    using Control::Control;
    const char* GetClassName() override { return "STATIC"; }
};

class Edit : public Control {
public:
    using Control::Control;
    const char* GetClassName() override { return "EDIT"; }
    void LimitText(int maxChars);
    // Replaces the selection (appends when the caret is at the end).
    void ReplaceSelection(const char* text);
    void SetSelection(int start, int end);
    int GetLineCount() const;
};

// A list box. For list boxes without LBS_HASSTRINGS the "string" calls take
// the item data instead.
class ListBox : public Control {
public:
    using Control::Control;
    const char* GetClassName() override { return "LISTBOX"; }
    int AddString(const char* text);
    int InsertString(const char* text, int index);
    int AddItemData(LPARAM data);
    int DeleteString(int index);
    void ClearList();
    int GetCount() const;
    std::string GetString(int index) const;
    int GetSelIndex() const;
    int SetSelIndex(int index);
    LPARAM GetItemData(int index) const;
    int SetItemData(int index, LPARAM data);
    int GetTopIndex() const;
    int SetTopIndex(int index);
    RECT GetItemRect(int index) const;
};

// A scroll-bar control. It moves itself on its notifications: by the line
// step for SB_LINEUP/SB_LINEDOWN, by the page step for SB_PAGEUP/SB_PAGEDOWN,
// to the thumb for SB_THUMBTRACK/SB_THUMBPOSITION and to the ends for
// SB_TOP/SB_BOTTOM, always within its range.
class ScrollBar : public Control {
public:
    using Control::Control;
    const char* GetClassName() override { return "SCROLLBAR"; }
    void SetRange(int min, int max, bool redraw = true);
    void GetRange(int& min, int& max) const;
    int GetPosition() const;
    void SetPosition(int position, bool redraw = true);
    void SetSteps(int line, int page);
    void ScrollNotify(UINT code, int thumbPos) override;

private:
    int lineStep_ = 1;
    int pageStep_ = 10;
};

}  // namespace owl
