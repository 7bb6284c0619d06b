// scandesk's resources, as linked into this test program: every template
// can be made with the control library's classes, every image button finds
// its images and its hint string, the menu and the accelerators are as the
// frame expects, and the tables of resources/scandesk/README.md match the
// compiled resources both ways (ids and string texts).
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "resource.h"
#include "ui_test_support.h"
#include "zorcc.h"

namespace {

// A null name gives the module of the running program, which is where the resources are linked in.
HMODULE Self()
{
    return GetModuleHandleA(nullptr);
}

// ---- The resources of the module --------------------------------------------

struct Names {
    // A resource is identified either by a number or by a name; the two kinds are kept apart so
    // that each can be compared with its own table.
    std::set<int> ids;
    std::set<std::string> names;
};

// Called once for each resource of the type; param carries the address of the Names to fill.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    auto* names = reinterpret_cast<Names*>(param);
    // For a numbered resource the pointer itself holds the id and must not be read as text.
    // Otherwise it points to a string, which the set copies.
    if (IS_INTRESOURCE(name)) {
        names->ids.insert(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    } else {
        names->names.insert(name);
    }
    return TRUE;
}

// Runs the enumeration to its end before returning, so the sets are complete. A type with no
// resources gives two empty sets.
Names ResourcesOfType(LPCSTR type)
{
    Names names;
    EnumResourceNamesA(Self(), type, CollectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

// Every string of the module, by id (string blocks hold 16 ids each).
std::map<int, std::string> ModuleStrings()
{
    std::map<int, std::string> strings;
    // The loop refers to a member of the temporary result, which keeps that whole temporary alive
    // until the loop ends.
    for (int block : ResourcesOfType(MAKEINTRESOURCEA(6)).ids) {  // RT_STRING
        // Block ids start at 1: block 7 holds the strings 96 to 111.
        for (int id = (block - 1) * 16; id < block * 16; ++id) {
            std::string text = ui_test::LoadText(static_cast<UINT>(id));
            // A block has a slot for each of its 16 ids, used or not. Empty slots are left out, so
            // the map holds just the ids that have a text.
            if (!text.empty()) {
                strings[id] = text;
            }
        }
    }
    return strings;
}

// ---- The tables of the README -------------------------------------------------

struct ReadmeTables {
    // Stays false until the file has been opened, which tells an unread README from one whose
    // tables are empty.
    bool read = false;
    std::set<int> dialogs;
    std::set<int> icons;
    std::set<int> bitmaps;
    std::set<std::string> images;
    std::map<int, std::string> strings;
};

// Splits a table row at its bars and trims the blanks around each cell: "| 101 | Main |" gives
// "101" and "Main". Text after the last bar is dropped, and a bar inside a cell would split that
// cell.
std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    // Skips the bar that opens the row; callers pass rows that begin with one.
    size_t start = 1;
    while (start < row.size()) {
        size_t end = row.find('|', start);
        if (end == std::string::npos) {
            break;
        }
        std::string cell = row.substr(start, end - start);
        const size_t first = cell.find_first_not_of(' ');
        const size_t last = cell.find_last_not_of(' ');
        // A cell of nothing but blanks still counts as an empty cell, so the later cells keep
        // their column numbers.
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        start = end + 1;
    }
    return cells;
}

// Accepts decimal digits alone. This is what keeps the heading row of a table out of the id sets,
// as its first cell is a word.
bool IsNumber(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        // isdigit is undefined for negative values, which a plain char can have for bytes above
        // 127.
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// A text cell `"..."`: the text between the quotes, with \n, \t, \\ and ""
// as the resource compiler reads them.
std::string Unquote(const std::string& cell)
{
    const size_t open = cell.find('"');
    const size_t close = cell.rfind('"');
    // Taking the first and the last quote keeps doubled quotes inside the text. A cell without two
    // quotes gives an empty string.
    std::string raw = open != std::string::npos && close > open ? cell.substr(open + 1, close - open - 1) : "";
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            // A backslash consumes the character after it; anything but n and t stands for itself,
            // so two backslashes become one.
            text += next == 'n' ? '\n' : (next == 't' ? '\t' : next);
        } else if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') {
            text += '"';
            ++i;
        } else {
            text += raw[i];
        }
    }
    return text;
}

// Walks the README line by line, remembering the latest second-level heading, and files each table
// row under the set or map of that section. Returns with read false when AV_SOURCE_DIR is unset or
// the file cannot be opened.
ReadmeTables ReadReadme()
{
    ReadmeTables tables;
    const char* source = std::getenv("AV_SOURCE_DIR");
    if (!source) {
        return tables;
    }
    std::string path = source;
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;  // the Unix root as Wine maps it
    }
    std::ifstream file(path + "/resources/scandesk/README.md");
    if (!file) {
        return tables;
    }
    tables.read = true;
    std::string section;
    std::string line;
    while (std::getline(file, line)) {
        // The blank after the two signs matters: a "### " heading does not match and leaves the
        // section unchanged.
        if (line.rfind("## ", 0) == 0) {
            section = line.substr(3);
            continue;
        }
        // Needs a blank after the bar, so a separator row such as "|---|---|" is passed over.
        if (line.rfind("| ", 0) != 0) {
            continue;
        }
        const std::vector<std::string> cells = Cells(line);
        if (cells.empty()) {
            continue;
        }
        const std::string& first = cells[0];
        if (section == "Dialog templates" && IsNumber(first)) {
            tables.dialogs.insert(std::atoi(first.c_str()));
        } else if (section == "Icons" && IsNumber(first)) {
            // The ids go into sets, so an id listed twice counts once.
            tables.icons.insert(std::atoi(first.c_str()));
        } else if (section.rfind("Bitmaps", 0) == 0 && IsNumber(first)) {
            // Compares just the start of the heading, so more words may follow "Bitmaps". The
            // other sections need their exact heading, and renaming one leaves its table empty.
            tables.bitmaps.insert(std::atoi(first.c_str()));
        } else if (section == "Button images and pictures" && first.rfind("`", 0) == 0) {
            size_t at = 0;
            while ((at = first.find('`', at)) != std::string::npos) {
                const size_t end = first.find('`', at + 1);
                tables.images.insert(first.substr(at + 1, end - at - 1));
                at = end + 1;
            }
        } else if (section == "Strings" && IsNumber(first) && cells.size() >= 3) {
            // The text is in the third column. A later row with the same id replaces the earlier
            // one.
            tables.strings[std::atoi(first.c_str())] = Unquote(cells[2]);
        }
    }
    return tables;
}

// ---- Making the templates -------------------------------------------------------

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    // TRUE for WM_INITDIALOG lets the dialog manager set the first focus; FALSE leaves every other
    // message to its default handling.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

std::string ClassOf(HWND hwnd)
{
    char name[64] = {};
    // The buffer starts zeroed, so a failed call gives an empty name.
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

bool SameText(const std::string& a, const char* b)
{
    // Window class names are not case-sensitive, so the comparison ignores case too.
    return lstrcmpiA(a.c_str(), b) == 0;
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        // toupper has the same limit on negative values as isdigit, hence the cast on the way in.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// What is kept of a button once its dialog is destroyed: the control id, which is also the id of
// its hint string, and the text that names its images.
struct ImageButton {
    int id;
    std::string text;
};

// Makes the template (under a hidden owner) and returns its image buttons;
// false when it cannot be made.
bool MakeTemplate(int id, std::vector<ImageButton>& buttons)
{
    // Made without WS_VISIBLE, so it stays hidden.
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = CreateDialogParamA(Self(), MAKEINTRESOURCEA(id), owner, PlainDialogProc, 0);
    // Creation depends on every control's class being registered, so this result also covers the
    // classes that the template uses.
    const bool made = dialog != nullptr;
    if (made) {
        // Visits the direct children of the dialog, one after another.
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (SameText(ClassOf(child), ZOR_BUTTON_CLASS)) {
                char text[128] = {};
                GetWindowTextA(child, text, sizeof text);
                // The text is copied here because the control goes away with the dialog below.
                buttons.push_back(ImageButton{GetDlgCtrlID(child), text});
            }
        }
        DestroyWindow(dialog);
    }
    DestroyWindow(owner);
    return made;
}

}  // namespace

// Makes each dialog template in turn, collects its image buttons, and looks up a hint string and a
// full run of bitmaps for each of them.
TEST(Resources, EveryTemplateIsMadeAndItsImageButtonsFindImagesAndHints)
{
    ui_test::App();  // the control library is loaded and its classes registered
    ASSERT_NE(LoadLibraryA("ZorCC32.DLL"), nullptr);
    const Names dialogs = ResourcesOfType(MAKEINTRESOURCEA(5));  // RT_DIALOG
    // An exact count: adding or removing a template means changing this number.
    ASSERT_EQ(dialogs.ids.size(), 34u);
    EXPECT_TRUE(dialogs.names.empty());
    for (int id : dialogs.ids) {
        std::vector<ImageButton> buttons;
        ASSERT_TRUE(MakeTemplate(id, buttons)) << "template " << id;
        for (const ImageButton& b : buttons) {
            if (b.id == IDC_MESSAGE_IMAGE) {
                continue;  // the message box's picture, not a button
            }
            EXPECT_FALSE(ui_test::LoadText(static_cast<UINT>(b.id)).empty())
                << "hint string of button " << b.id << " in template " << id;
            // A button without text names no images, but its hint string has been checked by now.
            if (b.text.empty()) {
                continue;
            }
            // "name<count>": images name0 .. name<count-1>.
            size_t digits = b.text.find_last_not_of("0123456789") + 1;
            // digits is the index where the trailing number starts. For "okbtn3" it is 5, so the
            // count is 3 and the images are OKBTN0, OKBTN1 and OKBTN2. A text without a trailing
            // number stops the test here.
            ASSERT_LT(digits, b.text.size()) << b.text;
            const int count = std::atoi(b.text.c_str() + digits);
            EXPECT_GE(count, 1) << b.text;
            for (int i = 0; i < count; ++i) {
                // The bitmaps are looked up by upper-case names, while the button's text may use
                // either case.
                const std::string image = Upper(b.text.substr(0, digits)) + std::to_string(i);
                EXPECT_NE(FindResourceA(Self(), image.c_str(), MAKEINTRESOURCEA(2)), nullptr)  // RT_BITMAP
                    << image << " for " << b.text << " in template " << id;
            }
        }
    }
    // HasExtraDialogs must answer false.
    EXPECT_EQ(FindResourceA(Self(), MAKEINTRESOURCEA(IDD_EXTRA_FIRST), MAKEINTRESOURCEA(5)), nullptr);
    EXPECT_EQ(FindResourceA(Self(), MAKEINTRESOURCEA(IDD_EXTRA_SECOND), MAKEINTRESOURCEA(5)), nullptr);
}

TEST(Resources, TheReadmeTablesMatchTheCompiledResources)
{
    const ReadmeTables readme = ReadReadme();
    ASSERT_TRUE(readme.read) << "resources/scandesk/README.md under AV_SOURCE_DIR";

    // Comparing whole sets catches both an id that is listed but not compiled and one that is
    // compiled but not listed.
    EXPECT_EQ(readme.dialogs, ResourcesOfType(MAKEINTRESOURCEA(5)).ids);     // RT_DIALOG
    // The ids in the resource script belong to icon groups; the single images inside a group are
    // separate resources with their own numbers.
    EXPECT_EQ(readme.icons, ResourcesOfType(MAKEINTRESOURCEA(14)).ids);      // RT_GROUP_ICON
    const Names bitmaps = ResourcesOfType(MAKEINTRESOURCEA(2));              // RT_BITMAP
    // Numbered bitmaps and named ones are listed in two different README tables, so each half of
    // the result has its own comparison.
    EXPECT_EQ(readme.bitmaps, bitmaps.ids);
    EXPECT_EQ(readme.images, bitmaps.names);

    const std::map<int, std::string> strings = ModuleStrings();
    EXPECT_EQ(readme.strings.size(), strings.size());
    for (const auto& [id, text] : readme.strings) {
        // Looking up id by id, rather than comparing the maps as a whole, lets a failure name the
        // string concerned.
        auto found = strings.find(id);
        ASSERT_NE(found, strings.end()) << "string " << id << " is listed but not compiled";
        EXPECT_EQ(found->second, text) << "string " << id;
    }
    // The opposite direction, which finds strings that the README lacks.
    for (const auto& [id, text] : strings) {
        EXPECT_TRUE(readme.strings.count(id)) << "string " << id << " is compiled but not listed";
    }
}

TEST(Resources, TextsTheProgramFormatsOrShowsAsTheyAre)
{
    // Line breaks and surrounding blanks are part of these texts.
    struct Case {
        UINT id;
        const char* text;
    };
    const Case cases[] = {
        {IDS_IGNORE_QUESTION, "The VIRUS will stay !\nDo you really want to ignore it ?"},
        {IDS_DATA_TOO_OLD,
         "This %s protection is %d month(s) old. Contact %s about the latest update.\nDo you wish to continue?"},
        {IDS_NO_SAMPLES_DIRECTORY, "There is no directory name to copy the samples to. "},
        {IDS_INFECTS_COM, " COM files,"},
        {IDS_TYPE_REVIEWER, " Reviewer stuff "},
        {IDS_TITLE_SUFFIX, " for Windows 95/98"},
        {IDS_LOGO_IMAGE, "ZORVLOGOBMP"},
        {IDS_ERROR, "Error"},
        {IDS_WARNING, "Warning"},
    };
    for (const Case& c : cases) {
        // An exact comparison, so a lost leading or trailing blank fails.
        EXPECT_EQ(ui_test::LoadText(c.id), c.text) << c.id;
    }
    EXPECT_EQ(ui_test::LoadText(IDS_PRINT_DASHES_42), std::string(42, '-'));
    EXPECT_EQ(ui_test::LoadText(IDS_REPORT_DASHES_79), std::string(79, '-'));
}

TEST(Resources, AcceleratorTableBindsAltXToExit)
{
    HACCEL table = LoadAcceleratorsA(Self(), MAKEINTRESOURCEA(IDA_MAIN));
    ASSERT_NE(table, nullptr);
    ACCEL entries[8] = {};
    // Copies at most 8 entries. The room beyond the expected two lets an extra entry show up in
    // the count.
    const int count = CopyAcceleratorTableA(table, entries, 8);
    ASSERT_EQ(count, 2);
    std::set<int> keys;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].cmd, CM_EXIT);
        // The mask drops other flag bits before comparing. With FVIRTKEY clear, key is a character
        // code rather than a virtual key, and so it depends on case.
        EXPECT_EQ(entries[i].fVirt & (FVIRTKEY | FALT | FSHIFT | FCONTROL), FALT) << "Alt with a character";
        keys.insert(entries[i].key);
    }
    // Both cases are needed for Alt+X to work whatever the state of Shift or Caps Lock. Two equal
    // entries would leave one key in the set and fail.
    EXPECT_EQ(keys, (std::set<int>{'x', 'X'}));
}

TEST(Resources, MenuBarHasTheFramesCommands)
{
    HMENU menu = LoadMenuA(Self(), MAKEINTRESOURCEA(IDM_MAIN));
    ASSERT_NE(menu, nullptr);
    struct Popup {
        const char* title;
        std::vector<UINT> commands;  // 0: a separator
    };
    const Popup popups[] = {
        {"&File",
         {CM_LOAD_OPTIONS, CM_SAVE_OPTIONS, CM_LOAD_SCAN_LIST, CM_SAVE_SCAN_LIST, 0, CM_PRINTER_SETUP, 0, CM_EXIT}},
        {"&Utilities", {CM_NEW_SCAN, CM_VIRUS_LIST, CM_OPTIONS, CM_INTERNET, CM_SCHEDULER, CM_UPDATES}},
        {"&Window", {CM_ARRANGE_ICONS, CM_CLOSE_ALL}},
        {"&Help", {CM_HELP_INDEX, CM_HELP_ON_HELP, 0, CM_ABOUT, CM_CUSTOMER_HELP}},
    };
    // The count is asserted first because the loop indexes popups by menu position.
    ASSERT_EQ(GetMenuItemCount(menu), 4);
    for (int i = 0; i < 4; ++i) {
        char title[64] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), title, sizeof title, MF_BYPOSITION);
        EXPECT_STREQ(title, popups[i].title);
        HMENU popup = GetSubMenu(menu, i);
        ASSERT_NE(popup, nullptr);
        // Separators count as items, so the File menu must have 8: six commands and two
        // separators.
        ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(popups[i].commands.size())) << title;
        for (size_t j = 0; j < popups[i].commands.size(); ++j) {
            const UINT expected = popups[i].commands[j];
            if (expected == 0) {
                EXPECT_TRUE(GetMenuState(popup, static_cast<UINT>(j), MF_BYPOSITION) & MF_SEPARATOR);
            } else {
                EXPECT_EQ(GetMenuItemID(popup, static_cast<int>(j)), expected) << title << " " << j;
            }
        }
    }
    char exitText[64] = {};
    // Searching by command also looks into the submenus, so the item is found from the menu bar.
    GetMenuStringA(menu, CM_EXIT, exitText, sizeof exitText, MF_BYCOMMAND);
    EXPECT_STREQ(exitText, "E&xit\tAlt+X");
    // A menu that is attached to no window has to be destroyed by its user; its submenus go with
    // it.
    DestroyMenu(menu);
}

TEST(Resources, IconsAndListBitmapsHaveTheirSizes)
{
    for (int id : {IDI_APPLICATION_ICON, IDI_PAGE_VIRUS, IDI_PAGE_OTHER, IDI_VIRUS_LIST, IDI_SCANNER, IDI_RESULTS}) {
        // Loaded without LR_SHARED, so the icon belongs to this test and is destroyed below.
        HICON icon = static_cast<HICON>(LoadImageA(Self(), MAKEINTRESOURCEA(id), IMAGE_ICON, 32, 32, 0));
        EXPECT_NE(icon, nullptr) << id;
        DestroyIcon(icon);
    }
    struct Case {
        int id;
        int width;
        int height;
    };
    const Case cases[] = {
        {IDB_DRIVE_REMOVABLE, 31, 17}, {IDB_DRIVE_FIXED, 31, 17},      {IDB_DRIVE_OTHER, 31, 17},
        {IDB_ARROW_CLOSED, 10, 17},    {IDB_ARROW_EXPANDED, 10, 17},   {IDB_ARROW_BLANK, 10, 19},
        {IDB_CONNECTOR_LINE, 10, 19},  {IDB_CONNECTOR_TEE, 10, 19},    {IDB_CONNECTOR_CORNER, 10, 19},
        {IDB_CHECK_EMPTY, 10, 19},     {IDB_CHECK_PARTIAL, 10, 19},    {IDB_CHECK_TICKED, 10, 19},
        {IDB_FILE, 31, 17},            {IDB_DIRECTORY_CLOSED, 31, 17}, {IDB_DIRECTORY_EXPANDED, 31, 17},
        {IDB_FILLER_5, 5, 18},         {IDB_FILLER_12, 12, 18},        {IDB_FILLER_30, 30, 18},
    };
    for (const Case& c : cases) {
        HBITMAP bitmap = LoadBitmapA(Self(), MAKEINTRESOURCEA(c.id));
        ASSERT_NE(bitmap, nullptr) << c.id;
        // GetObject fills in the size of the bitmap in pixels.
        BITMAP info{};
        GetObjectA(bitmap, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, c.width) << c.id;
        EXPECT_EQ(info.bmHeight, c.height) << c.id;
        DeleteObject(bitmap);
    }
}

// Has one group frame draw itself into a bitmap filled with a marker colour, then looks whether a
// pixel on its left edge has changed.
TEST(Resources, FramesInsideThePageFrameAreDrawn)
{
    // Each options page has a frame around the whole page (101) with the
    // labelled group frames inside it; a group frame must still draw its
    // etched edge and label.
    ui_test::App();
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND options = CreateDialogParamA(Self(), MAKEINTRESOURCEA(IDD_OPTIONS), owner, PlainDialogProc, 0);
    ASSERT_NE(options, nullptr);
    // Made with the options dialog as its parent, so destroying that dialog at the end removes the
    // page as well.
    HWND page = CreateDialogParamA(Self(), MAKEINTRESOURCEA(IDD_OPTIONS_VIRUS), options, PlainDialogProc, 0);
    ASSERT_NE(page, nullptr);
    HWND group = nullptr;
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char text[64] = {};
        GetWindowTextA(child, text, sizeof text);
        // The frame is found by its label, so this text must stay the same as in the template.
        if (std::string(text) == "Cannot handle viruses") {
            group = child;
        }
    }
    ASSERT_NE(group, nullptr);

    RECT client{};
    GetClientRect(group, &client);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = client.right;
    // A negative height makes the bitmap top-down, so row 0 is the top and a pixel's index is y *
    // width + x.
    bi.bmiHeader.biHeight = -client.bottom;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel fills one DWORD and rows need no padding, which is what allows the flat
    // indexing below.
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const DWORD marker = 0x00FF00FF;
    auto* pixels = static_cast<DWORD*>(bits);
    for (LONG i = 0; i < client.right * client.bottom; ++i) {
        pixels[i] = marker;
    }
    // Asks the control to draw its client area into the given context, so the window need not be
    // visible.
    SendMessageA(group, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // GDI may hold drawing calls back in a batch; they must be finished before the bits are read
    // directly.
    GdiFlush();
    // The left edge, half-way down, lies on no other control.
    const DWORD edge = pixels[(client.bottom / 2) * client.right];
    EXPECT_NE(edge, marker) << "the group frame drew nothing";
    // A bitmap should not be deleted while it is selected into a context, so the old one is put
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DestroyWindow(options);
    DestroyWindow(owner);
}
