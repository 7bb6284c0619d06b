/*
 * Tests the launcher against a fake host that records what was started, opened and asked. Each
 * scenario sets the fake's fields, runs Launch, then checks the result, the status and the
 * recorded calls. The command-line builder and the address check are also tested directly from
 * tables.
 */
#include "internet_url.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace av {
namespace {

// The system and the user as the launcher sees them.
class FakeHost : public BrowserHost {
public:
    std::string ReadSavedBrowser() override { return saved; }
    void WriteSavedBrowser(const std::string& path) override { saved = path; }
    bool ProgramExists(const std::string& path) override { return programs.count(path) > 0; }
    bool StartProgram(const std::string& path, const std::string& commandLine) override {
        // Recorded before the outcome is known, so failed starts show up too. The bar separates
        // the application path from the command line.
        started.push_back(path + "|" + commandLine);
        return startable.count(path) > 0;
    }
    std::string InternetObjectOpenCommand() override { return objectCommand; }
    std::string HttpOpenCommand() override { return httpCommand; }
    long ShellOpen(const std::string& url) override {
        opened.push_back(url);
        return shellResult;
    }
    std::string AskBrowserPath() override {
        ++browserDialogs;
        return chosenBrowser;
    }
    std::string AskUrl() override {
        ++urlDialogs;
        return typedUrl;
    }

    std::string saved = InternetUrl::kNoSavedBrowser;
    // A path in programs but not in startable stands for a file that exists but fails to start.
    std::set<std::string> programs, startable;
    std::vector<std::string> started, opened;
    std::string objectCommand, httpCommand, chosenBrowser, typedUrl;
    // Below the success limit, so the system's opening fails unless a test raises it.
    long shellResult = 2;  // file not found
    int browserDialogs = 0, urlDialogs = 0;

    void Installed(const std::string& path) {
        programs.insert(path);
        startable.insert(path);
    }
};

constexpr const char* kUrl = "http://www.example.com/";

TEST(InternetUrl, SavedBrowserThenTheDefaultWays) {
    // The remembered browser starts and stays remembered.
    FakeHost host;
    host.saved = "C:\\WEB\\B.EXE";
    // Without this the fake would report the program as missing, and the launcher would move on to
    // the default ways.
    host.Installed("C:\\WEB\\B.EXE");
    InternetUrl url(host, kUrl, true);
    EXPECT_EQ(url.Launch(), 1);
    // The path has no blank and stays unquoted; the address is quoted regardless.
    EXPECT_EQ(host.started, (std::vector<std::string>{"C:\\WEB\\B.EXE|C:\\WEB\\B.EXE \"http://www.example.com/\""}));
    EXPECT_TRUE(host.opened.empty());

    // A stale one is passed over; the system opens the address; nothing is
    // remembered for it.
    FakeHost stale;
    stale.saved = "C:\\GONE.EXE";
    // Above 31, so the fake reports that the system opened the address.
    stale.shellResult = 42;
    InternetUrl second(stale, kUrl, true);
    EXPECT_EQ(second.Launch(), 1);
    EXPECT_TRUE(stale.started.empty());
    EXPECT_EQ(stale.opened, (std::vector<std::string>{kUrl}));
    // The stale path stays because only a start by path writes the setting.
    EXPECT_EQ(stale.saved, "C:\\GONE.EXE");

    // Then the fixed paths in order; the one that starts is remembered.
    FakeHost fixed;
    fixed.Installed(InternetUrl::kFixedBrowsers[3]);
    fixed.programs.insert(InternetUrl::kFixedBrowsers[1]);  // there, but does not start
    InternetUrl third(fixed, kUrl, true);
    EXPECT_EQ(third.Launch(), 1);
    // Paths 0 and 2 don't exist and are never started, so the two records are path 1, which fails,
    // and path 3.
    ASSERT_EQ(fixed.started.size(), 2u);
    // This path holds blanks, so it is quoted on the command line but passed bare as the
    // application.
    EXPECT_EQ(fixed.started[0],
              std::string(InternetUrl::kFixedBrowsers[1]) + "|\"" + InternetUrl::kFixedBrowsers[1] + "\" \"" + kUrl + "\"");
    EXPECT_EQ(fixed.saved, InternetUrl::kFixedBrowsers[3]);

    // Nothing at all: status 1, and the saved "Empty" was never tried.
    FakeHost none;
    // A program named "Empty" exists here, so trying the marker as a path would leave a record in
    // started.
    none.programs.insert(InternetUrl::kNoSavedBrowser);
    InternetUrl fourth(none, kUrl, true);
    EXPECT_EQ(fourth.Launch(), 0);
    EXPECT_EQ(fourth.GetStatus(), InternetUrl::kNoBrowser);
    EXPECT_TRUE(none.started.empty());
    // With useSavedBrowser on, a failure must not fall back to asking the user.
    EXPECT_EQ(none.browserDialogs, 0);
}

TEST(InternetUrl, UnfinishedSetUpDropsTheAddress) {
    FakeHost host;
    // Lower case here and in the http command checks that the match ignores case.
    host.objectCommand = "c:\\program files\\icw\\icwconn1.exe";
    host.httpCommand = "\"C:\\Program Files\\iexplore.exe\" -nohome";
    host.Installed(InternetUrl::kFixedBrowsers[4]);
    // The system would succeed if asked, so the empty opened list proves the step was skipped and
    // did not merely fail.
    host.shellResult = 42;
    InternetUrl url(host, kUrl, true);
    EXPECT_EQ(url.Launch(), 1);
    // The wizard is tried upper-cased and does not exist; the address is gone,
    // so the system is not asked and a browser starts without one.
    EXPECT_TRUE(host.opened.empty());
    EXPECT_FALSE(url.HasUrl());
    ASSERT_EQ(host.started.size(), 1u);
    // The line ends in the single blank that follows the path when there is no address.
    EXPECT_EQ(host.started[0], std::string(InternetUrl::kFixedBrowsers[4]) + "|" + InternetUrl::kFixedBrowsers[4] + " ");
}

TEST(InternetUrl, AskingTheUser) {
    struct Case {
        std::string url, chosen, typed;
        bool startable;
        int result, status;
    };
    // The rows cover a plain success, no browser chosen, no address given, an address typed in,
    // and a browser that exists but doesn't start.
    const Case cases[] = {
        {kUrl, "C:\\B.EXE", "", true, 1, InternetUrl::kOk},
        {kUrl, "", "", true, 0, InternetUrl::kNoBrowserChosen},
        {"", "C:\\B.EXE", "", true, 0, InternetUrl::kNoUrl},
        {"", "C:\\B.EXE", "ftp://typed/", true, 1, InternetUrl::kOk},
        {kUrl, "C:\\B.EXE", "", false, 0, InternetUrl::kBrowserFailed},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.chosenBrowser = c.chosen;
        host.typedUrl = c.typed;
        host.programs.insert("C:\\B.EXE");
        if (c.startable) host.startable.insert("C:\\B.EXE");
        InternetUrl url(host, c.url, false);
        EXPECT_EQ(url.Launch(), c.result) << c.url << " " << c.chosen;
        EXPECT_EQ(url.GetStatus(), c.status) << c.url << " " << c.chosen;
        // The address dialog appears once, and only when a browser was chosen and no address was
        // set.
        EXPECT_EQ(host.urlDialogs, !c.chosen.empty() && c.url.empty() ? 1 : 0);
        if (c.result) {
            // A browser chosen by the user is remembered just like one from the fixed list.
            EXPECT_EQ(host.saved, "C:\\B.EXE");
        }
    }
}

TEST(InternetUrl, TheAddressIsOneQuotedArgument) {
    struct Case {
        const char* path;
        const char* url;
        const char* line;
    };
    // Besides plain and blank-holding paths, the rows check that inner quotes become %22, that one
    // trailing backslash becomes two, and that backslashes elsewhere stay as they are.
    const Case cases[] = {
        {"C:\\B.EXE", "http://a.example/", "C:\\B.EXE \"http://a.example/\""},
        {"C:\\Web Tools\\B.EXE", "http://a.example/x y", "\"C:\\Web Tools\\B.EXE\" \"http://a.example/x y\""},
        {"C:\\B.EXE", "http://a.example/?q=\"x\" -new", "C:\\B.EXE \"http://a.example/?q=%22x%22 -new\""},
        {"C:\\B.EXE", "file://c:\\dir\\", "C:\\B.EXE \"file://c:\\dir\\\\\""},
        {"C:\\B.EXE", "http://a.example/a\\b\\\\c", "C:\\B.EXE \"http://a.example/a\\b\\\\c\""},
        {"C:\\B.EXE", "http://a.example/ & calc", "C:\\B.EXE \"http://a.example/ & calc\""},
        {"C:\\B.EXE", "", "C:\\B.EXE "},
    };
    for (const Case& c : cases) EXPECT_EQ(InternetUrl::BrowserCommandLine(c.path, c.url), c.line) << c.url;

    // A typed address reaches the browser the same way.
    FakeHost host;
    host.chosenBrowser = "C:\\B.EXE";
    // The quotes try to end the argument early and add a switch; the expected line keeps it all in
    // one argument.
    host.typedUrl = "http://a.example/\" -x \"";
    host.Installed("C:\\B.EXE");
    InternetUrl url(host, "", false);
    EXPECT_EQ(url.Launch(), 1);
    EXPECT_EQ(host.started, (std::vector<std::string>{"C:\\B.EXE|C:\\B.EXE \"http://a.example/%22 -x %22\""}));
}

TEST(InternetUrl, WebAddressesOnly) {
    for (const char* good : {"http://a.example/", "HTTPS://A.EXAMPLE/x?y=1", "ftp://files.example/pub"}) {
        EXPECT_TRUE(IsWebAddress(good)) << good;
    }
    // These fail for different reasons: no listed scheme, nothing after the scheme, or a blank,
    // quote or tab inside an otherwise good address.
    for (const char* bad : {"", "http://", "C:\\WINDOWS\\NOTEPAD.EXE", "file:///C:/x.exe", "www.example.com",
                            "http://a b", "http://a\"b", "http://a\tb", "mailto:x@y", "javascript:alert(1)"}) {
        EXPECT_FALSE(IsWebAddress(bad)) << bad;
    }
}

}  // namespace
}  // namespace av
