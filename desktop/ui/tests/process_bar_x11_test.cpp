// The progress boxes on a screen (Wine's X11 driver, tools/wine-x11-run),
// measured in what the screen shows: made at the start-up boxes' place and
// size (360 by 230 pixels), the bar has equal margins, and the title and the
// cancel button sit in the middle.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "resource.h"
#include "ui_test_support.h"
#include "x11_desktop.h"
#include "zorv_process_bar.h"

namespace {

using ui_test::App;

// The client area of a window as the X screen shows it, read with import.
class ShownPixels {
public:
    // Finds the client area in screen coordinates, has import write that crop of the root window
    // to a raw file, then loads the file into rgb_. After false the pixels are not usable, even
    // though the width and height may already be set.
    bool Read(HWND window)
    {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        width_ = client.right;
        height_ = client.bottom;
        const std::string work = std::getenv("AV_X11_WORK") ? std::getenv("AV_X11_WORK") : "";
        if (work.empty() || width_ <= 0 || height_ <= 0) {
            return false;
        }
        const std::string unixPath = work + "/box.rgb";
        char crop[64];
        // The crop reads WIDTHxHEIGHT+X+Y: a client area of 352 by 199 at (144, 123) gives
        // "352x199+144+123".
        std::snprintf(crop, sizeof crop, "%dx%d+%ld+%ld", width_, height_, origin.x, origin.y);
        if (x11_desktop::RunUnix("/usr/bin/import -window root -crop " + std::string(crop) + " -depth 8 rgb:" +
                                 unixPath) != 0) {
            return false;
        }
        // import runs on the Unix side but fopen is a Windows call, so the same file needs its
        // name under drive Z: with backslashes.
        std::string windowsPath = "Z:" + unixPath;
        for (char& c : windowsPath) {
            c = c == '/' ? '\\' : c;
        }
        FILE* file = std::fopen(windowsPath.c_str(), "rb");
        if (!file) {
            return false;
        }
        // The raw format has no header, just three bytes per pixel: 352 by 199 pixels make 210144
        // bytes. A shorter file makes the final comparison false.
        rgb_.assign(static_cast<size_t>(width_) * height_ * 3, 0);
        const size_t read = std::fread(rgb_.data(), 1, rgb_.size(), file);
        std::fclose(file);
        return read == rgb_.size();
    }

    int Width() const { return width_; }

    // The first and last column of the rows [top, bottom) whose pixels differ
    // from the background (the colour at the rows' left edge); false when
    // there is none.
    bool Extent(int top, int bottom, int& first, int& last) const
    {
        // Start values that the first differing pixel replaces; last stays at -1 when every pixel
        // matches its row's background.
        first = width_;
        last = -1;
        for (int y = top; y < bottom && y < height_; ++y) {
            // The background is taken anew for each row, so rows of different colours can be
            // searched together. Column 0 must show background, not part of the control.
            const unsigned background = At(0, y);
            for (int x = 0; x < width_; ++x) {
                if (At(x, y) != background) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        return last >= 0;
    }

private:
    unsigned At(int x, int y) const
    {
        // Rows lie one after another from the top: in a width of 352, pixel (10, 2) starts at byte
        // (2 * 352 + 10) * 3 = 2142.
        const size_t at = (static_cast<size_t>(y) * width_ + x) * 3;
        return rgb_[at] << 16 | rgb_[at + 1] << 8 | rgb_[at + 2];
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned char> rgb_;
};

// The rows of a control of the box, in the box's client coordinates.
void RowsOf(HWND box, int id, int& top, int& bottom)
{
    RECT r{};
    GetWindowRect(GetDlgItem(box, id), &r);
    // A RECT is laid out as two POINTs, so one call converts both corners from screen to client
    // coordinates. The resulting bottom is exclusive, as Extent expects.
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
    top = r.top;
    bottom = r.bottom;
}

TEST(ProcessBarOnScreen, TheBarHasEqualMarginsAndTheTitleAndButtonAreCentred)
{
    ASSERT_TRUE(x11_desktop::OnXScreen());
    App().Reset();
    App().brush = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    struct Case {
        const char* name;
        bool withCancel;
        const char* text;
    };
    const Case cases[] = {
        {"progress_box_integrity", true, "Integrity Check"},
        {"progress_box_loading", false, "Loading data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the box, so it outlives the object that is given its address.
        uint32_t answer = 0;
        std::unique_ptr<av::ZorvProcessBar> box;
        if (c.withCancel) {
            box = std::make_unique<av::ZorvProcessBarWithCancel>(nullptr, &answer);
        } else {
            box = std::make_unique<av::ZorvProcessBar>(nullptr, &answer);
        }
        // As the desktop's start-up makes its boxes.
        box->ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_SYSMENU, 0);
        box->SetPlacement(140, 100, 360, 230);
        ASSERT_TRUE(box->Create());
        HWND b = box->GetHandle();
        box->SetCaption("zOrV AntiVirus for Windows 95/98");
        box->SetText(c.text);
        box->SetPercent(100);
        ShowWindow(b, SW_SHOW);
        ASSERT_TRUE(x11_desktop::WaitUntil([&] { return x11_desktop::IsShown(b); }));
        ASSERT_TRUE(x11_desktop::WaitUntilSteady(b, 1000));
        // RDW_UPDATENOW has the box and its children painted before the call returns, so the
        // pixels read later include the text and percentage just set.
        RedrawWindow(b, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The condition never holds, so this serves as a pause and its result is ignored.
        x11_desktop::WaitUntil([] { return false; }, 500);
        x11_desktop::Screenshot(c.name);

        ShownPixels shown;
        ASSERT_TRUE(shown.Read(b));
        const int width = shown.Width();
        int top = 0;
        int bottom = 0;
        int first = 0;
        int last = 0;

        RowsOf(b, IDC_PROCESS_BAR, top, bottom);
        // One row through the middle is enough for the bar: rows 90 to 110 give just row 100.
        ASSERT_TRUE(shown.Extent(top + (bottom - top) / 2, top + (bottom - top) / 2 + 1, first, last));
        const int left = first;
        // Counts the columns after the last differing one: width 352 and last 339 leave 12.
        const int right = width - 1 - last;
        EXPECT_GE(left, 8) << "the bar's left margin";
        EXPECT_LE(std::abs(left - right), 1) << "bar margins: left " << left << ", right " << right;

        RowsOf(b, IDC_PROCESS_TITLE, top, bottom);
        ASSERT_TRUE(shown.Extent(top, bottom, first, last)) << "the title is shown";
        // The left margin is first and the right one is width - 1 - last, so their difference is
        // first + last + 1 - width. Columns 100 to 251 in a width of 352 give 0; a difference of 3
        // means 1.5 pixels off centre.
        EXPECT_LE(std::abs((first + last + 1) - width), 3)
            << "title from " << first << " to " << last << " in a client area " << width << " wide";

        if (c.withCancel) {
            RowsOf(b, IDC_CANCEL_BUTTON, top, bottom);
            ASSERT_TRUE(shown.Extent(top + (bottom - top) / 2, top + (bottom - top) / 2 + 1, first, last));
            EXPECT_LE(std::abs((first + last + 1) - width), 2)
                << "button from " << first << " to " << last << " in a client area " << width << " wide";
        }
        // The next box is made at the same place, so this one is closed before the loop goes on.
        box->CloseWindow();
    }
}

}  // namespace
