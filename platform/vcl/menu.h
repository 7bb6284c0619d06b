// Menus: a main menu built from a table, and pop-up menus whose items can
// be replaced before they open. A chosen item reaches the owner form as
// WM_COMMAND with the item's id.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vcl {

struct MenuItem {
    std::string caption;  // "-" is a separator
    int id = 0;
};

struct MenuColumn {
    std::string caption;
    std::vector<MenuItem> items;
};

// Null when the menu cannot be made. The form that takes it owns it.
HMENU BuildMainMenu(const std::vector<MenuColumn>& columns);

class PopupMenu {
public:
    ~PopupMenu();
    void SetItems(const std::vector<MenuItem>& items);
    const std::vector<MenuItem>& Items() const { return items_; }
    void ReplaceItem(size_t index, const MenuItem& item);
    // Opens the menu at the screen point (its bottom-right corner there
    // when `bottomRight`); the chosen item is posted to `owner`.
    void Show(HWND owner, int x, int y, bool bottomRight = false);

private:
    void Rebuild();
    std::vector<MenuItem> items_;
    HMENU menu_ = nullptr;
};

}  // namespace vcl
