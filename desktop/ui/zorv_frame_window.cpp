/*
 * Keeps a background colour, copied from g_defaultFrameColor at construction so that later changes
 * reach only new windows, and sets a minimum tracking size when the screen limit is off.
 */
#include "zorv_frame_window.h"

namespace av {

COLORREF g_defaultFrameColor = RGB(192, 192, 192);

ZorvFrameWindow::ZorvFrameWindow(owl::Window* parent, const char* title, owl::Window* client, bool shrinkToClient,
                                 HINSTANCE module)
    : owl::FrameWindow(parent, title, client, shrinkToClient, module), color_(g_defaultFrameColor)
{
}

ZorvFrameWindow::~ZorvFrameWindow() = default;

bool ZorvFrameWindow::ApplyBackgroundColor(HDC dc)
{
    if (!paintBackground_ || !dc) {
        return false;
    }
    SetBkColor(dc, color_);
    return true;
}

void ZorvFrameWindow::EvGetMinMaxInfo(MINMAXINFO& info)
{
    // On a 1920 by 1080 primary screen the window cannot be dragged below 1920 by 1080. With the
    // limit on, the minimum stays as it arrived.
    if (!screenLimit_) {
        info.ptMinTrackSize.x = GetSystemMetrics(SM_CXSCREEN);
        info.ptMinTrackSize.y = GetSystemMetrics(SM_CYSCREEN);
    }
    DefaultProcessing();
}

bool ZorvFrameWindow::HandleMessage(const owl::Message& m, LRESULT& result)
{
    static constexpr owl::Response table[] = {
        owl::On<WM_GETMINMAXINFO, &ZorvFrameWindow::EvGetMinMaxInfo>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::FrameWindow::HandleMessage(m, result);
}

}  // namespace av
