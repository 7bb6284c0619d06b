/*
 * Fills and runs two modal boxes: the About box and the customer-help box that it can open on top
 * of itself. Opening the About box gathers versions and dates from the engine and the driver,
 * passes them through the shared text formatters and writes them into the dialog's fields. Its
 * Help button goes through RunCustomerHelp, which first checks that the text file opens, then
 * moves the About box up, runs the help box and moves the About box back. The help box opens the
 * file again by itself when its window is set up.
 */
#include "about_dialog.h"

#include <cstdio>

#include "about_text.h"
#include "guardmon_program.h"
#include "resource.h"
#include "startup_dialogs.h"
#include "text_format.h"

namespace guardmon {

namespace {

constexpr int kDebugCorner = 15;
constexpr int kAboutTopWhileHelp = -50;
constexpr const char* kCustomerFile = "CUSTOMER.TXT";

// Gives the user's date order from the "intl" profile section: 0 is month-day-year, 1
// day-month-year, 2 year-month-day. The default stands in when the entry is missing.
int LocalDateOrder() {
    return int(GetProfileIntA("intl", "iDate", mon::kDefaultIDate));
}

class AboutDialog : public owl::Dialog {
public:
    AboutDialog(owl::Window* parent, av::MonitorDriverHandle& driver)
        : owl::Dialog(parent, IDD_ABOUT), driver_(driver) {}

    bool HandleMessage(const owl::Message& m, LRESULT& result) override {
        static constexpr owl::Response table[] = {
            owl::Command<IDC_OK_BUTTON, &AboutDialog::CmOkButton>(),
            owl::Command<IDC_HELP_BUTTON, &AboutDialog::CmHelp>(),
            owl::On<WM_LBUTTONDBLCLK, &AboutDialog::EvDoubleClick>(),
        };
        // Answered before the table because the reply is a brush, not a command result.
        // Transparent text lets the button-face colour show behind the labels. The brush belongs
        // to the system and must not be deleted.
        if (m.msg == WM_CTLCOLORSTATIC) {
            SetBkMode(reinterpret_cast<HDC>(m.wParam), TRANSPARENT);
            result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            return true;
        }
        return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
    }

    void SetupWindow() override {
        owl::Dialog::SetupWindow();
        Program& p = TheProgram();
        // The same offset goes into each version text below, so the program, engine and driver
        // numbers stay comparable.
        const int offset = p.settings.versionOffset;
        const int iDate = LocalDateOrder();
        const std::string caption = mon::FormatText("%s %s", {LoadMonitorString(IDS_ABOUT), p.title});
        SetCaption(caption.c_str());
        SetDlgItemText(IDC_ABOUT_TEXT1, p.settings.aboutText1);

        AvU16 engine = 0, data = 0, engineDate = 0, dataDate = 0;
        // The engine entry point may be null, so it is tested before the call. Unless the call
        // returns AV_OK, the four engine fields are not written.
        if (p.engine._DllAvGetEngineVersions &&
            p.engine._DllAvGetEngineVersions(p.handle, &engine, &data, &engineDate, &dataDate) == AV_OK) {
            SetDlgItemText(IDC_ENGINE_VERSION, mon::FormatMonitorVersion(engine, offset).c_str());
            SetDlgItemText(IDC_DATA_VERSION, mon::FormatMonitorVersion(data, offset).c_str());
            // The engine packs a date into one 16-bit DOS value, while the driver gives day, month
            // and year separately. Both become day-month-year text first, so ToLocalDateOrder has
            // just one input form to rearrange.
            SetDlgItemText(IDC_ENGINE_DATE, mon::ToLocalDateOrder(mon::FormatDosDateDmy(engineDate), iDate).c_str());
            SetDlgItemText(IDC_DATA_DATE, mon::ToLocalDateOrder(mon::FormatDosDateDmy(dataDate), iDate).c_str());
        }

        // Without an answer from the driver its four fields stay empty.
        av::DriverVersionBlock v;
        if (av::DriverGetVersions(driver_, v) == av::kDriverStatusOk) {
            SetDlgItemText(IDC_DRIVER_ENGINE_VERSION, mon::FormatMonitorVersion(v.engineVersion, offset).c_str());
            SetDlgItemText(IDC_DRIVER_DATA_VERSION, mon::FormatMonitorVersion(v.dataVersion, offset).c_str());
            SetDlgItemText(
                IDC_DRIVER_ENGINE_DATE,
                mon::ToLocalDateOrder(mon::FormatDayMonthYear(v.engineDay, v.engineMonth, v.engineYear), iDate)
                    .c_str());
            SetDlgItemText(
                IDC_DRIVER_DATA_DATE,
                mon::ToLocalDateOrder(mon::FormatDayMonthYear(v.dataDay, v.dataMonth, v.dataYear), iDate).c_str());
        }

        SetDlgItemText(IDC_PROGRAM_VERSION, mon::ProgramVersionText(offset).c_str());
        SetDlgItemText(IDC_PROGRAM_DATE, mon::ToLocalDateOrder(mon::kProgramDate, iDate).c_str());
        if (mon::ShowsSecondAboutText(p.settings.aboutText2)) SetDlgItemText(IDC_ABOUT_TEXT2, p.settings.aboutText2);
        PlaceAboveCentre(GetHandle());
    }

private:
    void CmOkButton() { Destroy(IDOK); }

    // The help box gets this dialog as owner, and the two static functions get its window handle,
    // since plain function pointers carry no object.
    void CmHelp() { RunCustomerHelp(this, kAboutHelpTop, &AboutDialog::MoveUp, &AboutDialog::MoveBack, GetHandle()); }

    static void MoveUp(HWND about) { MoveTop(about, kAboutTopWhileHelp, true); }
    static void MoveBack(HWND about) { MoveTop(about, 0, false); }

    // Moves the box to `top`, keeping its left edge, size and z-order; the
    // first move remembers where it stood, the second puts it back.
    static void MoveTop(HWND about, int top, bool away) {
        // Static because the two moves are separate calls with no object between them. With the
        // box at top 200, the first call stores 200 and moves it to -50, and the second returns it
        // to 200. The move back relies on a move away having come first; its `top` argument is
        // ignored.
        static int savedTop = 0;
        RECT r;
        if (!::GetWindowRect(about, &r)) return;
        if (away) savedTop = r.top;
        SetWindowPos(about, nullptr, r.left, away ? top : savedTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }

    void EvDoubleClick(UINT, POINT at) {
        const RECT client = GetClientRect();
        // Both tests are strict, so in a client area of 300 by 200 the double click must land at x
        // 286 or more and y 186 or more.
        if (at.x > client.right - kDebugCorner && at.y > client.bottom - kDebugCorner)
            ::MessageBoxA(nullptr, "Entering DEBUG mode", "Zorv - Communications", MB_OK | MB_ICONEXCLAMATION);
    }

    av::MonitorDriverHandle& driver_;
};

}  // namespace

std::string CustomerFilePath() {
    // The two parts are joined with no separator, so the directory must end in its own backslash:
    // "C:\MON\" gives "C:\MON\CUSTOMER.TXT".
    return std::string(TheProgram().directory) + kCustomerFile;
}

void RunAboutBox(owl::Window* owner, av::MonitorDriverHandle& driver) {
    AboutDialog about(owner, driver);
    // Closing with the OK button returns IDOK, which is 1, so 0 is left to mean that the box was
    // not made.
    if (about.Execute() == 0)
        ::MessageBoxA(owner ? owner->GetHandle() : nullptr, "The About box cannot be shown.", "Error",
                      MB_OK | MB_ICONEXCLAMATION);
}

bool RunCustomerHelp(owl::Window* owner, int top, void (*whileOpen)(HWND), void (*afterwards)(HWND), HWND about) {
    const std::string path = CustomerFilePath();
    // Opened only to learn whether it can be read, before any window moves. On failure neither
    // callback has run, so the About box stays where it is.
    FILE* test = std::fopen(path.c_str(), "rt");
    if (!test) {
        MonitorStrings strings;
        const char* caption = strings.Text(IDS_HELP_CAPTION);
        // Copied so that the caption does not depend on the first pointer after Text is called
        // again.
        const std::string captionCopy = caption ? caption : "";
        const char* text = strings.Text(IDS_NO_CUSTOMER_FILE);
        if (text) ::MessageBoxA(nullptr, text, captionCopy.c_str(), MB_OK);
        return false;
    }
    std::fclose(test);
    if (whileOpen) whileOpen(about);
    CustomerHelpDialog help(owner, path, top);
    // Modal: the call returns when the help box has closed, and only then is `afterwards` run,
    // whatever the result was.
    help.Execute();
    if (afterwards) afterwards(about);
    return true;
}

CustomerHelpDialog::CustomerHelpDialog(owl::Window* parent, std::string path, int top)
    : owl::Dialog(parent, IDD_CUSTOMER_HELP), path_(std::move(path)), top_(top) {}

bool CustomerHelpDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &CustomerHelpDialog::CmClose>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

void CustomerHelpDialog::SetupWindow() {
    owl::Dialog::SetupWindow();
    std::string bytes;
    // Binary mode keeps the file's bytes unchanged for CustomerHelpText. If the file can no longer
    // be opened, `bytes` stays empty and the box still appears.
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        // The size is checked before each read, so the last block can pass the limit by up to 4095
        // bytes; the resize below cuts that off.
        while (bytes.size() < mon::kCustomerFileMax && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
        if (bytes.size() > mon::kCustomerFileMax) bytes.resize(mon::kCustomerFileMax);
    }
    const std::string text = mon::CustomerHelpText(bytes);
    // An empty selection at position 0 makes the replace an insertion at the start. FALSE keeps
    // the insertion out of the edit control's undo.
    HWND edit = GetDlgItem(IDC_HELP_EDIT);
    ::SendMessageA(edit, EM_SETSEL, 0, 0);
    ::SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    const RECT r = GetWindowRect();
    const int w = r.right - r.left;
    // Centred across the screen only, with the height given by the caller: a box 400 wide on a
    // screen 640 wide starts at 120.
    SetWindowPos(GetHandle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, top_, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace guardmon
