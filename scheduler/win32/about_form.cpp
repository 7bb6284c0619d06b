/*
 * Shows a small modal box whose picture is painted while the window erases its background.
 * Construct creates the window first, then loads the bitmap and adds the labels and the button.
 * The date label starts empty and is filled on activation. The form owns the bitmap and frees it
 * in its destructor.
 */
#include "about_form.h"

#include "controls.h"
#include "job.h"
#include "job_log.h"
#include "resource_ids.h"

namespace av::sched {

namespace {

constexpr int kWidth = 231;
constexpr int kHeight = 215;
constexpr int kButtonWidth = 75;

}  // namespace

// False means that the window could not be created. A bitmap that fails to load is no error:
// emblem_ stays null and the background is plain.
bool TFormAbout::Construct(HWND owner) {
    vcl::FormLayout layout;
    layout.caption = kSchedulerTitle;
    layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
    layout.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    layout.clientWidth = kWidth;
    layout.clientHeight = kHeight;
    if (!Create(layout, owner)) return false;
    // The emblem is the form's background, drawn behind the controls.
    emblem_ = LoadBitmapA(GetModuleHandleA(nullptr), kAboutBitmapName);
    HWND version = vcl::MakeLabel(Handle(), VersionText().c_str(), vcl::Bounds{6, 6, 100, 16});
    // The label gets its number afterwards; for the date label, FormActivate relies on that number
    // to find it.
    SetWindowLongPtrA(version, GWLP_ID, kLabelVersion);
    vcl::MakeLabel(Handle(), "Date: ", vcl::Bounds{130, 6, 30, 16});
    HWND date = vcl::MakeLabel(Handle(), "", vcl::Bounds{160, 6, 65, 16});
    SetWindowLongPtrA(date, GWLP_ID, kLabelDate);
    // Centres the button: (231 - 75) / 2 = 78.
    int x = (kWidth - kButtonWidth) / 2;
    vcl::MakeButton(Handle(), kButtonAboutOk, "OK", vcl::Bounds{x, kHeight - 34, kButtonWidth, 26}, true);
    CenterOnScreen();
    return true;
}

TFormAbout::~TFormAbout() {
    if (emblem_) DeleteObject(emblem_);
}

bool TFormAbout::Dispatch(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (message != WM_ERASEBKGND) return false;
    HDC dc = reinterpret_cast<HDC>(wParam);
    RECT client;
    GetClientRect(Handle(), &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    BITMAP info;
    if (emblem_ && GetObjectA(emblem_, sizeof info, &info)) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, emblem_);
        // A picture larger than the client area gets negative offsets, so it stays centred and its
        // edges are cut off.
        BitBlt(dc, (client.right - info.bmWidth) / 2, (client.bottom - info.bmHeight) / 2, info.bmWidth,
               info.bmHeight, source, 0, 0, SRCCOPY);
        // The bitmap has to be out of the memory DC before the form can delete it or select it
        // again at the next erase.
        SelectObject(source, old);
        DeleteDC(source);
    }
    // A nonzero result tells Windows that the background is done.
    result = TRUE;
    return true;
}

void TFormAbout::FormActivate() { vcl::SetText(GetDlgItem(Handle(), kLabelDate), BuildDateText(options_)); }

void TFormAbout::OnCommand(int id, int, HWND) {
    // Both ways out give IDOK, so the modal result does not tell them apart.
    if (id == kButtonAboutOk || id == IDCANCEL) SetModalResult(IDOK);
}

}  // namespace av::sched
