// InternetUrl: opening a web address in a browser, for the desktop's
// Internet command and the updater's web buttons.
//
// The launcher tries, in order, the browser that last started (remembered in
// "AV.INI" [AvBrowsers] BrowserName32, "Empty" when none), the connection
// wizard of an unfinished Internet set-up, the system's own opening of the
// address, and five fixed browser paths; or, when asked not to use them, it
// asks the user for a browser program (and for an address when it has none).
// A browser started by path is remembered; one opened by the system is not.
// It shows no message of its own: GetStatus gives the reason of a failure.
//
// Everything the launcher needs of the system and the user comes through
// BrowserHost, which each program implements over Win32 (its dialogs, its
// settings file, the registry, CreateProcess, ShellExecute); tests use a fake.
#pragma once

#include <string>

namespace av {

class BrowserHost {
public:
    virtual ~BrowserHost() = default;
    // [AvBrowsers] BrowserName32 of the settings file, "Empty" when missing.
    virtual std::string ReadSavedBrowser() = 0;
    virtual void WriteSavedBrowser(const std::string& path) = 0;
    // Whether a file-status query on the path succeeds.
    virtual bool ProgramExists(const std::string& path) = 0;
    // CreateProcess with `path` as the application and `commandLine`; not
    // waited for. True when the process started.
    virtual bool StartProgram(const std::string& path, const std::string& commandLine) = 0;
    // The default values of the open commands of the desktop's Internet
    // object and of the http protocol (empty when missing).
    virtual std::string InternetObjectOpenCommand() = 0;
    virtual std::string HttpOpenCommand() = 0;
    // ShellExecute of the address with the default verb; its result (above
    // 31 is success).
    virtual long ShellOpen(const std::string& url) = 0;
    // The browser dialog: a program path, or empty when the user chose none.
    virtual std::string AskBrowserPath() = 0;
    // The input dialog for an address: the text, or empty.
    virtual std::string AskUrl() = 0;
};

class InternetUrl {
public:
    // Reasons of the last failure.
    enum Status {
        kOk = 0,
        kNoBrowser = 1,       // useSavedBrowser: nothing started
        kNoUrl = 2,           // no address, and none was given
        kNoBrowserChosen = 3, // the browser dialog was left without a program
        kBrowserFailed = 5,   // the chosen program did not start
    };
    static constexpr const char* kNoSavedBrowser = "Empty";
    static constexpr int kFixedBrowserCount = 5;
    static const char* const kFixedBrowsers[kFixedBrowserCount];

    InternetUrl(BrowserHost& host, const std::string& url, bool useSavedBrowser);
    virtual ~InternetUrl() = default;

    void SetUrl(const char* url) {
        if (url) url_ = url;
    }
    void SetUrl(const std::string& url) { url_ = url; }
    const std::string& GetUrl() const { return url_; }
    bool HasUrl() const { return !url_.empty(); }
    void SetUseSavedBrowser(bool on) { useSavedBrowser_ = on; }
    bool GetUseSavedBrowser() const { return useSavedBrowser_; }
    int GetStatus() const { return status_; }
    void ClearStatus() { status_ = kOk; }

    // 1 started, 0 failed (the status says why).
    int Launch();
    // Starts the program at `path` with the address; remembers it on
    // success. The program must exist.
    int RunBrowser(const std::string& path);
    int LaunchSavedBrowser();
    int LaunchDefaultBrowser();
    int LaunchConnectionWizard();
    int ShellOpenUrl();
    // Asks for an address when there is none.
    void AskUrl();

    // The command line of a browser: the path (in quotes when it holds a
    // blank), one blank, and the address as one quoted argument
    // (QuotedArgument), so the browser gets exactly the address as its first
    // argument, whatever it holds. Without an address: the path and the blank.
    static std::string BrowserCommandLine(const std::string& path, const std::string& url);
    // `text` as one argument by the Windows command-line rules: in quotes, a
    // quote inside written as %22, the backslashes before the closing quote
    // doubled.
    static std::string QuotedArgument(const std::string& text);

private:
    BrowserHost& host_;
    std::string url_;
    bool useSavedBrowser_;
    int status_ = kOk;
};

// Whether an address from the settings file may be handed to the system to
// open: it begins with "http://", "https://" or "ftp://" (any case) and
// holds no control characters, blanks or quotes. Anything else (a program
// path, a document) would be started rather than browsed.
bool IsWebAddress(const std::string& url);

}  // namespace av
