// The library's entry: class registration, _ZorLoadDLL and _ZorCenterWindow.
#include "controls.h"
#include "zorcc.h"

namespace zorcc {

// Registers the window classes when the DLL is loaded and removes them when it is freed, and holds
// the helpers the controls use to reach their parent. The module handle must be set before
// registration, because the classes are registered and looked up under it. _ZorLoadDLL repeats the
// registration on request, skipping classes that exist, and _ZorCenterWindow works independently
// of all this.
HINSTANCE g_module = nullptr;

namespace {

struct ClassEntry {
    const char* name;
    WNDPROC proc;
};

constexpr ClassEntry kClasses[] = {
    {ZOR_BUTTON_CLASS, ButtonProc},   {ZOR_CHECKBOX_CLASS, CheckBoxProc}, {ZOR_RADIO_CLASS, RadioProc},
    {ZOR_IMPRINT_CLASS, ImprintProc}, {ZOR_BAR_CLASS, BarProc},
};

// This check lets RegisterClasses run more than once, as it does from DllMain and then from
// _ZorLoadDLL.
bool IsRegistered(const char* name)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    return GetClassInfoExA(g_module, name, &wc) != 0;
}

bool RegisterClasses()
{
    bool all = true;
    for (const ClassEntry& entry : kClasses) {
        if (IsRegistered(entry.name)) {
            continue;
        }
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        // Global: dialog templates of every module of the process may use them.
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = entry.proc;
        // Windows zeroes these bytes for a new window, so StateOf returns null until WM_NCCREATE
        // stores a pointer.
        wc.cbWndExtra = kExtraBytes;
        wc.hInstance = g_module;
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
        wc.lpszClassName = entry.name;
        if (!RegisterClassExA(&wc)) {
            // One failure does not stop the loop; the remaining classes are still tried and the
            // result is false.
            all = false;
        }
    }
    return all;
}

void UnregisterClasses()
{
    for (const ClassEntry& entry : kClasses) {
        UnregisterClassA(entry.name, g_module);
    }
}

}  // namespace

// Asks on every paint, so the parent can change its colours at any time. The brush is not the
// caller's to delete.
HBRUSH ParentBrush(HWND hwnd, HDC dc, UINT ctlColorMessage)
{
    HWND parent = GetParent(hwnd);
    HBRUSH brush = nullptr;
    if (parent) {
        brush = reinterpret_cast<HBRUSH>(
            SendMessageA(parent, ctlColorMessage, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    }
    return brush ? brush : GetSysColorBrush(COLOR_BTNFACE);
}

void NotifyParent(HWND hwnd, WORD code)
{
    HWND parent = GetParent(hwnd);
    if (parent) {
        const WORD id = static_cast<WORD>(GetDlgCtrlID(hwnd));
        // SendMessageA returns only after the parent has handled the click, so the control may be
        // destroyed by then. The id is in the low word and the code in the high one: BN_CLICKED is
        // 0, so control 102 sends 102.
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
    }
}

HFONT FontOrDefault(HFONT font)
{
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace zorcc

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        zorcc::g_module = instance;
        DisableThreadLibraryCalls(instance);
        zorcc::RegisterClasses();
        break;
    case DLL_PROCESS_DETACH:
        // At process exit the classes go with the process; a FreeLibrary
        // leaves no class pointing into unloaded code.
        if (!reserved) {
            zorcc::UnregisterClasses();
        }
        break;
    default:
        break;
    }
    return TRUE;
}

extern "C" ZORCC_API int _ZorLoadDLL(void)
{
    return zorcc::RegisterClasses() ? 1 : 0;
}

extern "C" ZORCC_API int _ZorCenterWindow(HWND window)
{
    if (!window || !IsWindow(window)) {
        return 0;
    }
    RECT own{};
    GetWindowRect(window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;

    RECT area{};
    HWND parent = GetParent(window);
    // For an owned top-level window GetParent returns the owner, so the style bit decides. A child
    // is positioned in its parent's client coordinates, other windows in screen coordinates.
    const bool child = (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) != 0;
    if (child && parent) {
        GetClientRect(parent, &area);
    } else if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    // In an area 1024 wide starting at 0, a window 200 wide goes to 412. One that is wider than
    // the area starts at its left edge, so its top-left corner stays visible.
    const int x = area.left + (areaWidth > width ? (areaWidth - width) / 2 : 0);
    const int y = area.top + (areaHeight > height ? (areaHeight - height) / 2 : 0);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}
