// PageControl: a tab control with one panel per page; the panel of the
// active page is shown, the others hidden. Controls are made on a page's
// panel; their commands and notifications go on to the form.
//
// When the user clicks another tab, OnChanging asks whether the active page
// may be left (false keeps it) and OnChange follows once the new page is
// shown. SetActivePage changes the page without either event, as assigning
// a page in code does.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "controls.h"

namespace vcl {

class PageControl {
public:
    bool Create(HWND form, int id, Bounds b, const std::vector<const char*>& captions);
    HWND Handle() const { return tabs_; }
    HWND Page(int index) const { return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr; }
    int PageCount() const { return int(pages_.size()); }
    int ActivePage() const;
    void SetActivePage(int index);
    void SetCaption(int index, const char* caption);

    // The form passes its WM_NOTIFY here; true when it was this control's.
    bool HandleNotify(NMHDR* header, LRESULT& result);

    std::function<bool()> OnChanging;
    std::function<void()> OnChange;

private:
    void ShowOnly(int index);
    HWND tabs_ = nullptr;
    std::vector<HWND> pages_;
};

}  // namespace vcl
