// Child controls of a form or of a page panel, made in code (the forms have
// no resource templates), in the dialog font, and their texts.
//
// Every maker returns the control's window, or null when it cannot be made.
// Positions are client coordinates of the parent.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vcl {

struct Bounds {
    int x = 0, y = 0, w = 0, h = 0;
};

HWND MakeLabel(HWND parent, const char* caption, Bounds b);
HWND MakeButton(HWND parent, int id, const char* caption, Bounds b, bool isDefault = false);
HWND MakeCheckBox(HWND parent, int id, const char* caption, Bounds b);
// The first radio button of a group starts the group.
HWND MakeRadioButton(HWND parent, int id, const char* caption, Bounds b, bool firstOfGroup);
HWND MakeGroupBox(HWND parent, const char* caption, Bounds b);
// A single-line edit limited to `limit` characters; `readOnlyMultiLine`
// makes a read-only memo with both scroll bars instead.
HWND MakeEdit(HWND parent, int id, Bounds b, size_t limit, bool readOnlyMultiLine = false);
// A drop-down list holding `items` (no typing).
HWND MakeComboList(HWND parent, int id, Bounds b, const std::vector<const char*>& items);
// Arrows beside `buddy` with the range min..max (positions outside the
// range cannot be set; the layer reports each click as UDN_DELTAPOS).
HWND MakeUpDown(HWND parent, int id, HWND buddy, int min, int max);

std::string GetText(HWND control);
void SetText(HWND control, const std::string& text);
bool IsChecked(HWND control);
void SetChecked(HWND control, bool checked);
int ComboIndex(HWND combo);
void SetComboIndex(HWND combo, int index);
void SetVisible(HWND control, bool visible);
void SetEnabled(HWND control, bool enabled);
void MoveControl(HWND control, int x, int y);

// Tool tips for a set of controls, switched on and off together.
class Hints {
public:
    ~Hints();
    // `owner` is the form; false when the tool-tip window cannot be made.
    bool Create(HWND owner);
    void Add(HWND control, const char* text);
    // Replaces a control's text.
    void Set(HWND control, const char* text);
    void SetActive(bool active);
    bool Active() const { return active_; }
    HWND Handle() const { return tips_; }

private:
    HWND tips_ = nullptr;
    HWND owner_ = nullptr;
    bool active_ = true;
};

}  // namespace vcl
