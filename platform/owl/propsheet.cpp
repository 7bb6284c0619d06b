/*
 * Runs a modal property sheet whose pages are dialog objects of this layer. Execute describes each
 * page to the system with the object's address in lParam; when the system creates the page's
 * window, the dialog procedure uses that address to bind object and window. Later notifications
 * reach the page's HandleMessage, which asks KillActive or Apply and passes the answer back. A
 * file-wide pointer to the innermost running sheet lets the two callbacks, which get no sheet
 * object, record the sheet's window.
 */
#include "propsheet.h"

#include <commctrl.h>

namespace owl {

namespace {

// The sheet whose Execute runs innermost; its callback or its first page
// tells it its window.
PropertySheet* g_runningSheet = nullptr;

}  // namespace

INT_PTR CALLBACK PageDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The page is bound when the sheet hands its record over; from then on its
    // messages arrive through the window procedure and this procedure leaves
    // them to the dialog default.
    if (msg != WM_INITDIALOG || !lParam || Window::FromHandle(hwnd)) {
        return FALSE;
    }
    const auto* record = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
    auto* page = reinterpret_cast<PropertyPage*>(record->lParam);
    // Fills the handle only when it is still empty, so a page created later does not replace it.
    if (g_runningSheet && !g_runningSheet->hwnd_) {
        g_runningSheet->hwnd_ = GetParent(hwnd);  // a page's parent is its sheet
    }
    if (!page || !page->Attach(hwnd)) {
        return FALSE;
    }
    // WM_INITDIALOG itself is passed on by hand, because the page was not yet bound when the
    // message arrived.
    return page->Receive(msg, wParam, lParam);
}

int CALLBACK SheetCallback(HWND hwnd, UINT msg, LPARAM)
{
    if (msg == PSCB_INITIALIZED && g_runningSheet) {
        g_runningSheet->hwnd_ = hwnd;
    }
    return 0;
}

PropertyPage::PropertyPage(ResId resource, const char* title, HINSTANCE module)
    : Dialog(nullptr, resource, module), tabTitle_(title ? title : "")
{
}

bool PropertyPage::KillActive()
{
    return true;
}

bool PropertyPage::Apply()
{
    return true;
}

bool PropertyPage::HandleMessage(const Message& m, LRESULT& result)
{
    if (m.msg == WM_NOTIFY && m.lParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(m.lParam);
        bool handled = true;
        switch (header->code) {
        case PSN_KILLACTIVE:
            // The sense is reversed here: TRUE tells the sheet to keep the page active, FALSE lets
            // the user leave it.
            result = KillActive() ? FALSE : TRUE;
            break;
        case PSN_APPLY:
            if (Apply()) {
                applied_ = true;
                result = PSNRET_NOERROR;
            } else {
                result = PSNRET_INVALID_NOCHANGEPAGE;
            }
            break;
        default:
            handled = false;
            break;
        }
        if (handled) {
            // The sheet reads the answer either way.
            SetWindowLongPtrA(GetHandle(), DWLP_MSGRESULT, result);
            return true;
        }
    }
    return Dialog::HandleMessage(m, result);
}

PropertySheet::PropertySheet(Window* parent, const char* caption, HINSTANCE module)
    : parent_(parent), caption_(caption ? caption : ""), module_(module ? module : GetModuleHandleA(nullptr))
{
}

void PropertySheet::AddPage(PropertyPage& page)
{
    pages_.push_back(&page);
}

int PropertySheet::Execute()
{
    if (pages_.empty()) {
        return -1;
    }
    INITCOMMONCONTROLSEX init{sizeof init, ICC_TAB_CLASSES};
    InitCommonControlsEx(&init);

    std::vector<HPROPSHEETPAGE> handles;
    for (PropertyPage* page : pages_) {
        // Page objects can be used for several runs, and an Apply from an earlier one must not
        // count in this one.
        page->applied_ = false;
        PROPSHEETPAGEA record{};
        record.dwSize = sizeof record;
        record.hInstance = page->GetModule();
        record.pszTemplate = page->GetResource().Get();
        record.pfnDlgProc = PageDialogProc;
        record.lParam = reinterpret_cast<LPARAM>(page);
        if (!page->tabTitle_.empty()) {
            record.dwFlags |= PSP_USETITLE;
            record.pszTitle = page->tabTitle_.c_str();
        }
        HPROPSHEETPAGE handle = CreatePropertySheetPageA(&record);
        if (!handle) {
            // Until a sheet takes them over, the page handles belong to this function, so those
            // already made are destroyed here. After PropertySheetA the system destroys them.
            for (HPROPSHEETPAGE made : handles) {
                DestroyPropertySheetPage(made);
            }
            return -1;
        }
        handles.push_back(handle);
    }

    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = flags_ | PSH_USECALLBACK;
    header.pfnCallback = SheetCallback;
    header.hwndParent = parent_ ? parent_->GetHandle() : nullptr;
    header.hInstance = module_;
    header.pszCaption = caption_.c_str();
    header.nPages = static_cast<UINT>(handles.size());
    header.phpage = handles.data();
    // Sheets can nest. If a page of sheet A runs sheet B, B keeps A in outer_ and puts it back
    // when it closes, so the pointer works as a stack.
    outer_ = g_runningSheet;
    g_runningSheet = this;
    const INT_PTR result = ::PropertySheetA(&header);
    g_runningSheet = outer_;
    outer_ = nullptr;
    // Cleared so that GetHandle answers none and the next run can record a new window.
    hwnd_ = nullptr;
    if (result < 0) {
        return -1;
    }
    bool applied = false;
    for (PropertyPage* page : pages_) {
        applied = applied || page->WasApplied();
    }
    // A positive result counts only if some page's Apply answered true. Pages that were never
    // shown get no PSN_APPLY and stay unapplied.
    return applied && result > 0 ? static_cast<int>(result) : 0;
}

}  // namespace owl
