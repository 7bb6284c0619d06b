/*
 * Builds Win32 menus from lists of items. AppendItems fills the drop-downs of the main menu and
 * the pop-up menu alike. PopupMenu keeps its own copy of the items and makes the whole menu again
 * after each change.
 */
#include "menu.h"

namespace vcl {

namespace {

void AppendItems(HMENU menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        if (item.caption == "-")
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuA(menu, MF_STRING, UINT_PTR(item.id), item.caption.c_str());
    }
}

}  // namespace

HMENU BuildMainMenu(const std::vector<MenuColumn>& columns) {
    HMENU bar = CreateMenu();
    if (!bar) return nullptr;
    for (const MenuColumn& column : columns) {
        HMENU popup = CreatePopupMenu();
        if (!popup) continue;
        AppendItems(popup, column.items);
        // From here the bar owns the drop-down, and destroying the bar destroys it too.
        AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), column.caption.c_str());
    }
    return bar;
}

PopupMenu::~PopupMenu() {
    if (menu_) DestroyMenu(menu_);
}

void PopupMenu::SetItems(const std::vector<MenuItem>& items) {
    items_ = items;
    Rebuild();
}

void PopupMenu::ReplaceItem(size_t index, const MenuItem& item) {
    // An index past the end changes nothing and keeps the existing menu.
    if (index >= items_.size()) return;
    items_[index] = item;
    Rebuild();
}

void PopupMenu::Rebuild() {
    if (menu_) DestroyMenu(menu_);
    menu_ = CreatePopupMenu();
    if (menu_) AppendItems(menu_, items_);
}

void PopupMenu::Show(HWND owner, int x, int y, bool bottomRight) {
    if (!menu_) return;
    // The owner must be foreground, or the menu does not close when the
    // user clicks elsewhere.
    SetForegroundWindow(owner);
    TrackPopupMenu(menu_, (bottomRight ? TPM_RIGHTALIGN | TPM_BOTTOMALIGN : TPM_LEFTALIGN | TPM_TOPALIGN) | TPM_RIGHTBUTTON,
                   x, y, 0, owner, nullptr);
    // Posting a harmless message makes the owner switch tasks once more, so that the menu also
    // closes properly the next time it is opened.
    PostMessageA(owner, WM_NULL, 0, 0);
}

}  // namespace vcl
