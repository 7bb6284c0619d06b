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

bool TFormAbout::Construct(HWND owner) {
    vcl::FormLayout layout;
    layout.caption = kSchedulerTitle;
    layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    layout.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    layout.clientWidth = kWidth;
    layout.clientHeight = kHeight;
    if (!Create(layout, owner)) return false;
    HWND image = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, 0, 0, kWidth,
                                 kHeight, Handle(), nullptr, GetModuleHandleA(nullptr), nullptr);
    if (HBITMAP emblem = LoadBitmapA(GetModuleHandleA(nullptr), kAboutBitmapName))
        SendMessageA(image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(emblem));
    HWND version = vcl::MakeLabel(Handle(), VersionText().c_str(), vcl::Bounds{6, 6, 100, 16});
    SetWindowLongPtrA(version, GWLP_ID, kLabelVersion);
    vcl::MakeLabel(Handle(), "Date: ", vcl::Bounds{130, 6, 30, 16});
    HWND date = vcl::MakeLabel(Handle(), "", vcl::Bounds{160, 6, 65, 16});
    SetWindowLongPtrA(date, GWLP_ID, kLabelDate);
    int x = (kWidth - kButtonWidth) / 2;
    vcl::MakeButton(Handle(), kButtonAboutOk, "OK", vcl::Bounds{x, kHeight - 34, kButtonWidth, 26}, true);
    SetWindowPos(image, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterOnScreen();
    return true;
}

void TFormAbout::FormActivate() { vcl::SetText(GetDlgItem(Handle(), kLabelDate), BuildDateText(options_)); }

void TFormAbout::OnCommand(int id, int, HWND) {
    if (id == kButtonAboutOk || id == IDCANCEL) SetModalResult(IDOK);
}

}  // namespace av::sched
