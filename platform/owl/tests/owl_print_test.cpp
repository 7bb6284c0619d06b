// Printouts on the recording and GDI canvases, dialog-template editing and
// the file dialogs' filter form.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "test_support.h"

namespace owl_test {
namespace {

// HasPage accepts every number up to 3 and so refuses page 4, which is what ends a print job
// without a given range. The strings and line positions drawn in PrintPage are the ones the tests
// look for on the recording canvas.
class ThreePages : public owl::Printout {
public:
    ThreePages() : owl::Printout("Report") {}
    bool HasPage(int page) override { return page <= 3; }
    void PrintPage(owl::Canvas& canvas, int page) override
    {
        canvas.SelectFont(owl::FontChoice{"Times New Roman", 40, 20});
        const TEXTMETRICA tm = canvas.GetTextMetrics();
        // The row height comes from the selected font, so it must be read after SelectFont. With
        // the 40-unit font a row is 40 on the recording canvas, which puts the page text at 3 * 40
        // = 120.
        const int line = tm.tmHeight + tm.tmExternalLeading;
        if (page == 1) {
            canvas.TextOut(2, line, GetTitle());
        }
        canvas.TextOut(1, 3 * line, "Page " + std::to_string(page));
        canvas.RestoreFont();
    }
};

// HasPage is left as the base class has it, so the base's default decides how many pages are
// printed.
class OnePage : public owl::Printout {
public:
    void PrintPage(owl::Canvas& canvas, int page) override { canvas.TextOut(0, 0, "only " + std::to_string(page)); }
};

TEST(Printing, PrintoutPagesReachTheCanvas)
{
    owl::RecordingCanvas canvas(SIZE{1000, 1400});
    ThreePages printout;
    EXPECT_EQ(owl::PrintPages(printout, canvas), 3);
    EXPECT_EQ(canvas.PageCount(), 3);
    EXPECT_EQ(canvas.Texts(1), (std::vector<std::string>{"Report", "Page 1"}));
    EXPECT_EQ(canvas.Texts(3), (std::vector<std::string>{"Page 3"}));
    const auto& ops = canvas.Ops();
    // The recorded operations cover all three pages, so the page is found by its text. The ASSERT
    // below must come before the iterator is dereferenced.
    auto page2 = std::find_if(ops.begin(), ops.end(), [](const owl::RecordedOp& op) { return op.text == "Page 2"; });
    ASSERT_NE(page2, ops.end());
    EXPECT_EQ(page2->y, 120) << "three lines of the 40-unit font";
    EXPECT_EQ(page2->font.face, "Times New Roman");
}

TEST(Printing, PageRangesAndRefusedPages)
{
    ThreePages printout;
    owl::RecordingCanvas middle;
    // Both ends of the range are included: 2 to 2 prints one page. The title is absent because
    // PrintPage draws it on page 1 alone.
    EXPECT_EQ(owl::PrintPages(printout, middle, 2, 2), 1);
    EXPECT_EQ(middle.Texts(), (std::vector<std::string>{"Page 2"}));

    owl::RecordingCanvas refusing;
    refusing.FailFromPage(2);
    // Page 1 is finished before page 2 is refused, so the canvas still counts one page. The result
    // is -1 all the same, not the number of pages that succeeded.
    EXPECT_EQ(owl::PrintPages(printout, refusing), -1);
    EXPECT_EQ(refusing.PageCount(), 1);

    OnePage single;  // the default: page 1 only
    owl::RecordingCanvas canvas;
    EXPECT_EQ(owl::PrintPages(single, canvas), 1);
    EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"only 1"}));
}

TEST(Printing, RecordingCanvasMeasuresWrappedText)
{
    owl::RecordingCanvas canvas;
    canvas.SelectFont(owl::FontChoice{"Arial", 10, 5});
    RECT rect{0, 0, 50, 0};  // ten characters a line
    // At 5 units a character, "one two" takes 35 and fits, while adding " three" would need 65.
    // "three four" takes exactly 50 and still fits, so there are two lines of 10 units, 20 in all.
    EXPECT_EQ(canvas.DrawText("one two three four", rect, DT_WORDBREAK | DT_CALCRECT), 20);
    EXPECT_EQ(rect.bottom, 20);
    EXPECT_TRUE(canvas.Texts().empty()) << "measuring draws nothing";
    EXPECT_EQ(canvas.GetTextExtent("abcd").cx, 20);
    EXPECT_EQ(canvas.DeviceCaps(VERTRES), 3300);
}

TEST(Printing, GdiCanvasDrawsOnADeviceContext)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 64;
    // A negative height makes the bitmap top-down, so the first DWORD is the top left pixel, where
    // the rectangle's border passes. With a positive height it would be the bottom left pixel,
    // which stays white.
    bi.bmiHeader.biHeight = -32;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 64, 32};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    {
        // The inner scope destroys the canvas while the DC and its bitmap still exist. The test
        // keeps using the DC afterwards and deletes it itself.
        owl::GdiCanvas canvas(dc, false);
        EXPECT_TRUE(canvas.StartPage());
        canvas.SelectFont(owl::FontChoice{"Arial", 20});
        EXPECT_GT(canvas.GetTextMetrics().tmHeight, 0);
        canvas.Rectangle(RECT{0, 0, 10, 10});
        EXPECT_TRUE(canvas.EndPage());
    }
    // GDI may batch drawing calls, so they have to be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    EXPECT_EQ(static_cast<const DWORD*>(bits)[0] & 0xFFFFFF, 0u) << "the rectangle's border is black";
    // A bitmap must not be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(Printing, PrinterWithoutADeviceRefusesToPrint)
{
    owl::Printer printer;
    if (printer.HasDevice()) {
        GTEST_SKIP() << "this machine has a printer";
    }
    ThreePages printout;
    DEVMODEA mode{};
    EXPECT_FALSE(printer.GetDevMode(mode));
    EXPECT_FALSE(printer.Print(nullptr, printout, false));
}

// --- dialog templates -------------------------------------------------------------

std::span<const uint8_t> TemplateBytes(int id)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    // The span points into the module's own resource data; nothing is copied and nothing needs
    // freeing. A missing resource gives an empty span, which a caller has to check for.
    return data ? std::span<const uint8_t>(static_cast<const uint8_t*>(data), SizeofResource(module, found))
                : std::span<const uint8_t>();
}

TEST(DialogTemplates, EditsChangeClassAndStyleAndKeepTheControls)
{
    struct Case {
        int id;
        bool extended;
    };
    for (const Case c : {Case{kTestDialog, true}, Case{kOldFormDialog, false}}) {
        const std::span<const uint8_t> bytes = TemplateBytes(c.id);
        ASSERT_FALSE(bytes.empty()) << c.id;
        const auto info = owl::ReadDialogTemplate(bytes);
        ASSERT_TRUE(info) << c.id;
        EXPECT_EQ(info->extended, c.extended);
        EXPECT_NE(info->style & DS_SETFONT, 0u);

        owl::DialogTemplateEdit edit;
        edit.style = WS_CHILD | WS_VISIBLE;  // DS_SETFONT kept as read
        edit.className = "OwlTestClass";
        const std::vector<uint8_t> edited = owl::EditDialogTemplate(bytes, edit);
        const auto after = owl::ReadDialogTemplate(edited);
        ASSERT_TRUE(after) << c.id;
        EXPECT_EQ(after->style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | DS_SETFONT));
        EXPECT_EQ(after->exStyle, info->exStyle);
        // Dialog items must start on a DWORD boundary. The new class name changes the header's
        // length, so the padding before the first item has to be worked out afresh.
        EXPECT_EQ(after->itemsOffset % 4, 0u);
        // This form of std::equal compares the lengths as well, so lost or added bytes after the
        // controls fail too.
        EXPECT_TRUE(std::equal(bytes.begin() + static_cast<ptrdiff_t>(info->itemsOffset), bytes.end(),
                               edited.begin() + static_cast<ptrdiff_t>(after->itemsOffset), edited.end()))
            << "controls copied unchanged";
        // The class field holds the new name in UTF-16.
        std::string name;
        // Taking the low byte of each UTF-16 unit is enough for an ASCII name. The loop stops at
        // the terminator or before a unit that would cross classEnd.
        for (size_t at = after->classOffset; at + 1 < after->classEnd && edited[at]; at += 2) {
            name.push_back(static_cast<char>(edited[at]));
        }
        EXPECT_EQ(name, "OwlTestClass");
    }
}

TEST(DialogTemplates, TruncatedTemplatesAreRefused)
{
    const std::span<const uint8_t> bytes = TemplateBytes(kTestDialog);
    const auto info = owl::ReadDialogTemplate(bytes);
    ASSERT_TRUE(info);
    // Each proper prefix of the header is tried, the empty one included, so a cut inside any field
    // must be noticed.
    for (size_t n = 0; n < info->headerEnd; ++n) {
        EXPECT_FALSE(owl::ReadDialogTemplate(bytes.first(n))) << n;
    }
    EXPECT_TRUE(owl::EditDialogTemplate(bytes.first(10), owl::DialogTemplateEdit{}).empty());
}

TEST(FileDialogs, BarFiltersBecomeNullSeparatedPairs)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded nulls, where a plain literal would end at the first one.
    // With or without a closing bar, the list ends in two nulls.
    EXPECT_EQ(owl::FilterFromBars("Options Files (*.OPT)|*.opt|All Files (*.*)|*.*|"),
              "Options Files (*.OPT)\0*.opt\0All Files (*.*)\0*.*\0\0"s);
    EXPECT_EQ(owl::FilterFromBars("Files|*.x"), "Files\0*.x\0\0"s);
    EXPECT_EQ(owl::FilterFromBars(""), "");
    EXPECT_EQ(owl::FilterFromBars(nullptr), "");
}

TEST(FileDialogs, CancelLeavesThePathAlone)
{
    bool answered = false;
    ActivationAnswer answer([&](HWND h) {
        // The flag makes the answer a one-time one even if the callback runs again. Posting leaves
        // the command in the queue until the callback has returned.
        if (!answered) {
            answered = true;
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    });
    owl::FileDialogRequest request;
    request.filter = "Options Files (*.OPT)|*.opt|All Files (*.*)|*.*|";
    request.defaultExtension = "OPT";
    request.title = "Open Options file";
    request.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    std::string path = "keep.opt";
    EXPECT_FALSE(owl::AskOpenFileName(nullptr, request, path));
    EXPECT_TRUE(answered);
    EXPECT_EQ(path, "keep.opt");
}

}  // namespace
}  // namespace owl_test
