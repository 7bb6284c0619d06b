/*
 * Opens an address by trying browsers in a fixed order, or by asking the user for one. Launch
 * picks the route and sets the status; the steps below it only return 1 or 0. Every start by path
 * passes through RunBrowser, which checks the program, builds the command line and remembers the
 * path. The steps share url_, and the wizard step may clear it, which changes what the later steps
 * do.
 */
#include "internet_url.h"

#include <cctype>

namespace av {

namespace {

constexpr long kShellSuccessAbove = 31;
constexpr const char* kWizardProgram = "ICWCONN1.EXE";
constexpr const char* kExplorerProgram = "IEXPLORE.EXE";
constexpr const char* kWebSchemes[] = {"http://", "https://", "ftp://"};

std::string Upper(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the cast for bytes above
    // 0x7F.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The order is the order of trial. The list must fill the array, since an empty slot would be a
// null pointer turned into a string.
const char* const InternetUrl::kFixedBrowsers[kFixedBrowserCount] = {
    "C:\\Program Files\\Microsoft Internet\\iexplore.exe",
    "C:\\Program Files\\Plus!\\Microsoft Internet\\iexplore.exe",
    "C:\\Program Files\\Netscape\\Navigator\\Program\\Netscape.exe",
    "C:\\Netscape\\Webwrap.exe",
    "C:\\Netscape\\Netscape.exe",
};

// The host is held by reference and must outlive this object.
InternetUrl::InternetUrl(BrowserHost& host, const std::string& url, bool useSavedBrowser)
    : host_(host), url_(url), useSavedBrowser_(useSavedBrowser) {}

std::string InternetUrl::QuotedArgument(const std::string& text) {
    // A quote inside becomes %22 (the address means the same); backslashes
    // count only before a quote, so only those before the closing one are
    // doubled.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += "%22";
        } else {
            out += c;
        }
    }
    // Counting on the original text is enough: a text ending in a quote now ends in %22 and needs
    // no doubling.
    size_t backslashes = 0;
    while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') ++backslashes;
    out.append(backslashes, '\\');
    out += '"';
    return out;
}

std::string InternetUrl::BrowserCommandLine(const std::string& path, const std::string& url) {
    // A path that already starts with a quote is left alone. Testing for a blank first also keeps
    // front() off an empty path.
    const bool quote = path.find_first_of(" \t") != std::string::npos && path.front() != '"';
    std::string line = quote ? "\"" + path + "\"" : path;
    line += ' ';
    if (!url.empty()) line += QuotedArgument(url);
    return line;
}

int InternetUrl::Launch() {
    status_ = kOk;
    if (useSavedBrowser_) {
        if (LaunchSavedBrowser()) return 1;
        status_ = kNoBrowser;
        return 0;
    }
    // The browser is asked for first, so a user who cancels there never sees the address dialog.
    const std::string path = host_.AskBrowserPath();
    if (path.empty()) {
        status_ = kNoBrowserChosen;
        return 0;
    }
    if (url_.empty()) AskUrl();
    if (url_.empty()) {
        status_ = kNoUrl;
        return 0;
    }
    if (!RunBrowser(path)) {
        status_ = kBrowserFailed;
        return 0;
    }
    return 1;
}

int InternetUrl::RunBrowser(const std::string& path) {
    if (path.empty() || !host_.ProgramExists(path)) return 0;
    if (!host_.StartProgram(path, BrowserCommandLine(path, url_))) return 0;
    // Saved only after a successful start, so a failed attempt doesn't replace the remembered
    // browser.
    host_.WriteSavedBrowser(path);
    return 1;
}

int InternetUrl::LaunchSavedBrowser() {
    const std::string saved = host_.ReadSavedBrowser();
    if (saved != kNoSavedBrowser && RunBrowser(saved)) return 1;
    return LaunchDefaultBrowser();
}

// The order matters: once the wizard step has cleared the address, ShellOpenUrl declines and the
// fixed browsers start without one.
int InternetUrl::LaunchDefaultBrowser() {
    if (LaunchConnectionWizard()) return 1;
    if (ShellOpenUrl()) return 1;
    for (const char* path : kFixedBrowsers) {
        if (RunBrowser(path)) return 1;
    }
    return 0;
}

int InternetUrl::LaunchConnectionWizard() {
    const std::string object = Upper(host_.InternetObjectOpenCommand());
    const std::string http = Upper(host_.HttpOpenCommand());
    // Both commands must match, compared in upper case because registry text may use any case.
    if (object.find(kWizardProgram) == std::string::npos || http.find(kExplorerProgram) == std::string::npos) {
        return 0;
    }
    // The Internet set-up was not finished: its wizard comes first, and the
    // address is dropped for the later steps.
    url_.clear();
    return RunBrowser(object);
}

int InternetUrl::ShellOpenUrl() {
    if (url_.empty()) return 0;
    // A result of 42 is a success; 31 and below are error codes.
    return host_.ShellOpen(url_) > kShellSuccessAbove ? 1 : 0;
}

void InternetUrl::AskUrl() {
    if (!url_.empty()) return;
    const std::string typed = host_.AskUrl();
    if (!typed.empty()) url_ = typed;
}

bool IsWebAddress(const std::string& url) {
    bool schemeOk = false;
    const std::string upper = Upper(url);
    for (const char* scheme : kWebSchemes) {
        const std::string s = Upper(scheme);
        if (upper.size() > s.size() && upper.compare(0, s.size(), s) == 0) schemeOk = true;
    }
    if (!schemeOk) return false;
    for (unsigned char c : url) {
        // 0x21 is the first character after the blank, so this one test refuses blanks, tabs and
        // line breaks. Bytes above 0x7F pass.
        if (c < 0x21 || c == 0x7F || c == '"') return false;
    }
    return true;
}

}  // namespace av
