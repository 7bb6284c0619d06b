// ZorCC32.DLL under Wine: class registration, the controls' messages and
// notifications on a dialog template, the state images, the hints and
// _ZorCenterWindow.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "zorcc.h"

namespace {

// Runs the controls on a real dialog made from a template and checks what they draw, answer and
// report. The fixture creates a fresh dialog for each of its tests, and the dialog procedure
// records commands and hints in g_heard, which is emptied first. Input is simulated by sending
// messages directly, so each has been handled by the time the next line runs. Drawing is checked
// by rendering a control into a memory bitmap and reading its centre pixel. Library loading and
// window centring are tested without the fixture.
constexpr int kDialog = 100;
constexpr int kImageButton = 101;
constexpr int kCancelButton = 9998;
constexpr int kCheckBox = 102;
constexpr int kRadioOne = 103;
constexpr int kRadioTwo = 104;
constexpr int kRadioThree = 105;
constexpr int kRadioOther = 106;
constexpr int kImprint = 107;
constexpr int kBar = 108;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// One recorded message, kept raw so that each test can unpack the words it needs.
struct Heard {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Global because the dialog procedure is a plain callback and has no access to the fixture.
std::vector<Heard> g_heard;

INT_PTR CALLBACK RecordingDialogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND || msg == ZorControlHintMessage) {
        g_heard.push_back(Heard{msg, wParam, lParam});
        return TRUE;
    }
    // TRUE for WM_INITDIALOG lets the system set the initial focus; FALSE for the rest leaves them
    // to the default dialog handling.
    return msg == WM_INITDIALOG;
}

// The id is in the low word of wParam and the code in the high one, as NotifyParent packs them.
int CountCommands(int id, WORD code)
{
    int n = 0;
    for (const Heard& h : g_heard) {
        if (h.msg == WM_COMMAND && LOWORD(h.wParam) == id && HIWORD(h.wParam) == code) {
            ++n;
        }
    }
    return n;
}

class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Emptied before the dialog exists, so messages sent while it is being created are kept
        // and those of the previous test are not.
        g_heard.clear();
        dialog_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), nullptr,
                                     RecordingDialogProc, 0);
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override { DestroyWindow(dialog_); }

    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    // Renders the control through WM_PRINTCLIENT and returns the colour at
    // the centre of its client area.
    COLORREF CentreColour(int id) const
    {
        HWND control = Item(id);
        RECT client{};
        GetClientRect(control, &client);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = client.right;
        // A negative height makes the bitmap top-down, so row 0 in memory is the top row of the
        // control.
        bi.bmiHeader.biHeight = -client.bottom;
        bi.bmiHeader.biPlanes = 1;
        // At 32 bits each pixel is one DWORD and rows need no padding, which the index calculation
        // below relies on.
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        // GDI may batch its drawing; the flush completes it before the pixels are read directly
        // from memory.
        GdiFlush();
        const auto* pixels = static_cast<const DWORD*>(bits);
        // For a client of 75x23 this is row 11, column 37, so index 11 * 75 + 37 = 862.
        const DWORD pixel = pixels[(client.bottom / 2) * client.right + client.right / 2];
        // The bitmap is taken out of the device context first, since a selected bitmap should not
        // be deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        // The bitmap holds red in the third byte and COLORREF holds it in the first, so the bytes
        // are reordered: 0x00FF0000 becomes RGB(255, 0, 0).
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }

    HWND dialog_ = nullptr;
};

TEST(ZorLibrary, LoadingRegistersTheClassesAndExportsTheEntries)
{
    HMODULE library = LoadLibraryA("ZorCC32.DLL");
    ASSERT_NE(library, nullptr);
    for (const char* name : {ZOR_BUTTON_CLASS, ZOR_CHECKBOX_CLASS, ZOR_RADIO_CLASS, ZOR_IMPRINT_CLASS, ZOR_BAR_CLASS}) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        // Looks the class up under the test program's module rather than the library's, which
        // works because the classes are registered with CS_GLOBALCLASS.
        EXPECT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), name, &wc)) << name;
    }
    EXPECT_NE(GetProcAddress(library, "_ZorLoadDLL"), nullptr);
    EXPECT_NE(GetProcAddress(library, "_ZorCenterWindow"), nullptr);
    EXPECT_EQ(_ZorLoadDLL(), 1);  // already registered: still fine
    FreeLibrary(library);
}

TEST_F(ControlsTest, TemplateMakesEveryControl)
{
    const std::pair<int, const char*> controls[] = {
        {kImageButton, ZOR_BUTTON_CLASS}, {kCancelButton, ZOR_BUTTON_CLASS}, {kCheckBox, ZOR_CHECKBOX_CLASS},
        {kRadioOne, ZOR_RADIO_CLASS},     {kImprint, ZOR_IMPRINT_CLASS},     {kBar, ZOR_BAR_CLASS},
    };
    for (const auto& [id, className] : controls) {
        HWND control = Item(id);
        // Stops the test at a missing control, since the class name could not be read from a null
        // handle.
        ASSERT_NE(control, nullptr) << id;
        char name[64] = {};
        GetClassNameA(control, name, sizeof name);
        EXPECT_STREQ(name, className) << id;
    }
    char text[64] = {};
    GetWindowTextA(Item(kImprint), text, sizeof text);
    EXPECT_STREQ(text, "Drives");
    // The frame covers other controls, so it has to let the mouse through to them.
    EXPECT_EQ(SendMessageA(Item(kImprint), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
}

TEST_F(ControlsTest, CheckBoxTogglesOnClickAndNotifies)
{
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheckBox), BST_UNCHECKED);
    SendMessageA(Item(kCheckBox), BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheckBox), BST_CHECKED);
    EXPECT_EQ(CountCommands(kCheckBox, BN_CLICKED), 1);
    // The mouse does the same as BM_CLICK.
    SendMessageA(Item(kCheckBox), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    // No move is needed between the two messages: the press itself sets pressed, and it still
    // holds at the release.
    SendMessageA(Item(kCheckBox), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheckBox), BST_UNCHECKED);
    EXPECT_EQ(CountCommands(kCheckBox, BN_CLICKED), 2);
    // Setting the state tells nobody.
    CheckDlgButton(dialog_, kCheckBox, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheckBox), BST_CHECKED);
    EXPECT_EQ(CountCommands(kCheckBox, BN_CLICKED), 2);
    // A disabled box ignores clicks.
    EnableWindow(Item(kCheckBox), FALSE);
    // BM_CLICK is sent straight to the window, so it is the control's own IsWindowEnabled check
    // that is tested here.
    SendMessageA(Item(kCheckBox), BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheckBox), BST_CHECKED);
    EXPECT_EQ(CountCommands(kCheckBox, BN_CLICKED), 2);
}

TEST_F(ControlsTest, RadioButtonsCheckOnlyOneOfTheirGroup)
{
    // Checked beforehand so that the clicks below would show if the walk left its own group.
    CheckDlgButton(dialog_, kRadioOther, BST_CHECKED);
    SendMessageA(Item(kRadioTwo), BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioTwo), BST_CHECKED);
    SendMessageA(Item(kRadioThree), BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioOne), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioTwo), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioThree), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioOther), BST_CHECKED) << "another group is left alone";
    // A click on the checked button keeps it checked and still notifies.
    SendMessageA(Item(kRadioThree), BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioThree), BST_CHECKED);
    // Two commands: one from the click that checked the button, one from the repeated click.
    EXPECT_EQ(CountCommands(kRadioThree, BN_CLICKED), 2);
    // CheckRadioButton goes through BM_SETCHECK of each button.
    CheckRadioButton(dialog_, kRadioOne, kRadioThree, kRadioOne);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioOne), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioThree), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(Item(kRadioOne), WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON, DLGC_RADIOBUTTON);
}

TEST_F(ControlsTest, ButtonNotifiesClicksWhileEnabled)
{
    SendMessageA(Item(kCancelButton), BM_CLICK, 0, 0);
    EXPECT_EQ(CountCommands(kCancelButton, BN_CLICKED), 1);
    SendMessageA(Item(kCancelButton), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageA(Item(kCancelButton), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(CountCommands(kCancelButton, BN_CLICKED), 2);
    // Released outside: no click.
    SendMessageA(Item(kCancelButton), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    // (500, 500) lies outside the button, so the move clears pressed and the release finds no
    // click to report.
    SendMessageA(Item(kCancelButton), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 500));
    SendMessageA(Item(kCancelButton), WM_LBUTTONUP, 0, MAKELPARAM(500, 500));
    EXPECT_EQ(CountCommands(kCancelButton, BN_CLICKED), 2);
    EnableWindow(Item(kCancelButton), FALSE);
    SendMessageA(Item(kCancelButton), BM_CLICK, 0, 0);
    EXPECT_EQ(CountCommands(kCancelButton, BN_CLICKED), 2);
}

TEST_F(ControlsTest, ButtonDrawsTheImageOfItsState)
{
    // The template text "TEST3" loaded TEST0..TEST2.
    EXPECT_EQ(CentreColour(kImageButton), kRed);
    SendMessageA(Item(kImageButton), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    // Index 1, the pressed image. No mouse move has been sent, so the hover state plays no part.
    EXPECT_EQ(CentreColour(kImageButton), kGreen);
    SendMessageA(Item(kImageButton), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(CentreColour(kImageButton), kRed);
    EnableWindow(Item(kImageButton), FALSE);
    // Disabled selects index 2, the last of the three images loaded.
    EXPECT_EQ(CentreColour(kImageButton), kBlue);
    EnableWindow(Item(kImageButton), TRUE);

    // The set-image message on the plain common button.
    EXPECT_NE(CentreColour(kCancelButton), kRed);
    // Resource names are matched without regard to case, so "test" finds TEST0. With a count of 1,
    // that is the only image loaded.
    EXPECT_EQ(SendMessageA(Item(kCancelButton), ZorSetImageMessage, 1, reinterpret_cast<LPARAM>("test")), TRUE);
    EXPECT_EQ(CentreColour(kCancelButton), kRed);
}

TEST_F(ControlsTest, SetImageRefusesBadArguments)
{
    HWND button = Item(kCancelButton);
    struct Case {
        WPARAM count;
        const char* name;
    };
    // "MISSING" passes the argument checks and fails because there is no image 0. The others are
    // refused before any bitmap is looked for: a count of zero or above the limit, or a name that
    // is null, empty or too long.
    const Case cases[] = {
        {2, "MISSING"}, {0, "TEST"}, {ZOR_MAX_IMAGES + 1, "TEST"}, {1, nullptr}, {1, ""},
        {1, "A_NAME_LONGER_THAN_THE_LIMIT_OF_SIXTY_FOUR_CHARACTERS_FOR_AN_IMAGE_BASE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageA(button, ZorSetImageMessage, c.count, reinterpret_cast<LPARAM>(c.name)), FALSE)
            << (c.name ? c.name : "(null)") << " " << c.count;
    }
    // Images of fewer states than asked for: the missing ones fall back to image 0.
    EXPECT_EQ(SendMessageA(button, ZorSetImageMessage, 4, reinterpret_cast<LPARAM>("TEST")), TRUE);
}

TEST_F(ControlsTest, ButtonSendsHintWhenThePointerComesAndGoes)
{
    HWND button = Item(kImageButton);
    SendMessageA(button, WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
    SendMessageA(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));  // still resting: no second hint
    // Sent by hand, because no message loop runs here to deliver one posted by the system.
    SendMessageA(button, WM_MOUSELEAVE, 0, 0);
    std::vector<Heard> hints;
    for (const Heard& h : g_heard) {
        if (h.msg == ZorControlHintMessage) {
            hints.push_back(h);
        }
    }
    // Guards the indexing below; the exact count is checked at the end.
    ASSERT_GE(hints.size(), 2u);
    EXPECT_NE(hints[0].wParam, 0u);
    EXPECT_EQ(hints[0].lParam, kImageButton);
    EXPECT_EQ(hints[1].wParam, 0u);
    EXPECT_EQ(hints[1].lParam, kImageButton);
    EXPECT_EQ(hints.size(), 2u);
}

TEST_F(ControlsTest, BarTakesPercentages)
{
    HWND bar = Item(kBar);
    EXPECT_EQ(SendMessageA(bar, ZorGetBarPosMessage, 0, 0), 0);
    // The reply is the position before the change, so the first set returns the initial 0.
    EXPECT_EQ(SendMessageA(bar, ZorSetBarPosMessage, 40, 0), 0);
    EXPECT_EQ(SendMessageA(bar, ZorGetBarPosMessage, 0, 0), 40);
    // Returns 40 from the line before, while the stored value is cut to 100.
    EXPECT_EQ(SendMessageA(bar, ZorSetBarPosMessage, 150, 0), 40);
    EXPECT_EQ(SendMessageA(bar, ZorGetBarPosMessage, 0, 0), 100);
    SendMessageA(bar, ZorSetBarPosMessage, static_cast<WPARAM>(-5), 0);
    EXPECT_EQ(SendMessageA(bar, ZorGetBarPosMessage, 0, 0), 0);
    SendMessageA(bar, ZorSetBarPosMessage, 100, 0);
    // At 100 the filling covers the whole inside of the bar, so the centre must have the highlight
    // colour.
    EXPECT_EQ(CentreColour(kBar), GetSysColor(COLOR_HIGHLIGHT));
}

TEST(ZorCenterWindow, CentresOnTheWorkAreaOrInTheParent)
{
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // A popup without an owner has no parent, so it is centred on the work area. The odd start
    // position shows that it was really moved.
    HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP, 3, 4, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(_ZorCenterWindow(top), 1);
    RECT r{};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, work.left + (work.right - work.left - 200) / 2);
    EXPECT_EQ(r.top, work.top + (work.bottom - work.top - 100) / 2);
    EXPECT_EQ(r.right - r.left, 200);

    // Larger than the area: its top-left corner.
    SetWindowPos(top, nullptr, 0, 0, work.right - work.left + 50, 100, SWP_NOMOVE | SWP_NOZORDER);
    _ZorCenterWindow(top);
    GetWindowRect(top, &r);
    // The window is 50 wider than the work area, so the offset is 0 instead of -25.
    EXPECT_EQ(r.left, work.left);

    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 50, 40, top, nullptr, nullptr, nullptr);
    // Brings the parent to a known size larger than the child. SWP_NOMOVE makes the zero
    // coordinates irrelevant.
    SetWindowPos(top, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(top, &client);
    _ZorCenterWindow(child);
    POINT origin{0, 0};
    // Converts the child's corner to the parent's client coordinates, in which _ZorCenterWindow
    // places a child. The child has no border, so its client origin is also its window corner.
    MapWindowPoints(child, top, &origin, 1);
    EXPECT_EQ(origin.x, (client.right - 50) / 2);
    EXPECT_EQ(origin.y, (client.bottom - 40) / 2);

    DestroyWindow(top);
    // The handle is no longer a window after the destruction, so the call returns 0 without moving
    // anything.
    EXPECT_EQ(_ZorCenterWindow(top), 0);
    EXPECT_EQ(_ZorCenterWindow(nullptr), 0);
}

}  // namespace
