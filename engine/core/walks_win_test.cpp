// Objects a walk reaches but cannot scan, under Windows: a file another
// program holds without sharing, a file gone after the listing, a directory
// past the depth limit, a missing start directory, paths beyond MAX_PATH and
// beyond the engine's path buffers, a name the code page cannot represent
// on a volume without short names, and a directory junction that leads
// back up the tree. Each is reported once as a scan error and the walk goes
// on. Reports that name files with long directory parts, names outside the
// code page reached through their short names, folders whose names end in
// a dot, and Unix links back up the tree on a mapped drive.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "port.h"
#include "scaneng.h"
#include "totals.h"
#include "walks_report_check.h"

namespace {

struct Seen {
    AvU16 code;
    AvUPtr value;
    std::string path, object, virus;
};

std::vector<Seen> g_seen;
std::function<AvUPtr(AvU16, const std::string&)> g_answer;

LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != AV_NOTIFY_MESSAGE) return DefWindowProcA(w, msg, wp, lp);
    auto* h = reinterpret_cast<AvBuffer*>(lp);
    const AvU16 code = AvU16(wp);
    g_seen.push_back({code, _DllAvDllGetExtraLParam(h), _DllAvDllGetPathName(h), _DllAvDllGetFileName(h),
                      _DllAvDllGetVirusName(h)});
    return g_answer ? LRESULT(g_answer(code, g_seen.back().object)) : 0;
}

const std::string kEicar = R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";

std::wstring Wide(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    for (size_t i = 0; i < s.size(); ++i) w[i] = wchar_t(static_cast<unsigned char>(s[i]));
    return w;
}

class WalksWin : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "AvWalkHost";
        RegisterClassA(&wc);
        window = CreateWindowA("AvWalkHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
        root = std::string(temp) + "avwalk" + std::to_string(GetCurrentProcessId()) + "\\";
        RemoveTree(Wide(root));
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
        char exe[MAX_PATH];
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string data = exe;
        data.resize(data.rfind('\\'));
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        _DllAvDllSetWindowHandle(h, reinterpret_cast<AvWindow>(window), data.c_str());
        // Reviewers' test files reported, leave every object as it is.
        AvU16 w[17] = {0, 0, 1, 2, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20, 2, 0, 0};
        ASSERT_EQ(_DllAvSetFlags(h, w, 17), 0);
        ASSERT_EQ(_DllAvLoadData(h), 0);
    }
    void TearDown() override {
        _DllAvTerminate(h);
        DestroyWindow(window);
        RemoveTree(Wide(root));
    }

    // Long form of a path below the root, so that any length can be made.
    std::wstring Long(const std::wstring& rel) const { return L"\\\\?\\" + Wide(root) + rel; }

    void Put(const std::wstring& rel, const std::string& bytes) {
        const std::wstring full = Long(rel);
        for (size_t at = Long(L"").size(); (at = full.find(L'\\', at)) != std::wstring::npos; ++at)
            CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
        HANDLE f = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr);
        CloseHandle(f);
    }

    static void RemoveTree(const std::wstring& dir) {
        std::wstring d = dir.rfind(L"\\\\?\\", 0) == 0 ? dir : L"\\\\?\\" + dir;
        if (d.back() != L'\\') d += L'\\';
        WIN32_FIND_DATAW f;
        HANDLE s = FindFirstFileW((d + L"*").c_str(), &f);
        if (s != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = f.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring p = d + name;
                if ((f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    RemoveTree(p);
                } else if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveDirectoryW(p.c_str());
                } else {
                    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(p.c_str());
                }
            } while (FindNextFileW(s, &f));
            FindClose(s);
        }
        RemoveDirectoryW(d.c_str());
    }

    AvU16 Walk(const std::string& start, bool step) {
        g_seen.clear();
        _DllAvResetTotals(h);
        if (!step) return _DllAvScanDirectory(h, start.c_str());
        char buf[512] = {};
        start.copy(buf, sizeof buf - 1);
        if (_DllAvScanDirectoryFirst(h, buf) != 0) return 0xFFFF;
        AvU16 r;
        for (int n = 0; (r = _DllAvScanDirectoryNext(h, buf)) == 0 && n < 100000; ++n) {
        }
        return r;
    }

    std::vector<Seen> Codes(AvU16 code) const {
        std::vector<Seen> r;
        for (const Seen& s : g_seen)
            if (s.code == code) r.push_back(s);
        return r;
    }
    // The full texts of the objects reported with code 18 that are not
    // errors, each with the directory part a report leaves out.
    std::vector<std::string> Infected() const {
        std::vector<std::string> r;
        std::string dir;
        for (const Seen& s : Codes(AvNotifyObjectResult)) {
            if (!s.path.empty()) dir = s.path;
            if (s.value != AV_STATUS_SCAN_ERROR) r.push_back(s.object.empty() ? s.path : dir + s.object);
        }
        std::sort(r.begin(), r.end());
        return r;
    }
    void SetWord(int word, AvU16 value) {
        AvU16 w[17] = {0, 0, 1, 2, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20, 2, 0, 0};
        w[word] = value;
        ASSERT_EQ(_DllAvSetFlags(h, w, 17), 0);
    }
    // The short name of an entry below the root, in the code page (empty
    // when it has none).
    std::string ShortName(const std::wstring& rel) const {
        WIN32_FIND_DATAW f;
        HANDLE s = FindFirstFileW(Long(rel).c_str(), &f);
        if (s == INVALID_HANDLE_VALUE) return "";
        FindClose(s);
        char out[64] = "";
        WideCharToMultiByte(CP_ACP, 0, f.cAlternateFileName, -1, out, sizeof out, nullptr, nullptr);
        return out;
    }
    bool Exists(const std::wstring& rel) const { return GetFileAttributesW(Long(rel).c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::vector<std::string> Codes4() const {
        std::vector<std::string> r;
        for (const Seen& s : g_seen)
            if (s.code == AvNotifyScanFile) r.push_back(s.object);
        return r;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> r;
        std::string dir;
        for (const Seen& s : g_seen) {
            if (s.code != AvNotifyObjectResult) continue;
            if (!s.path.empty()) dir = s.path;
            if (s.value != AV_STATUS_SCAN_ERROR) continue;
            EXPECT_EQ(s.virus, "");
            r.push_back(s.object.empty() ? s.path : dir + s.object);
        }
        std::sort(r.begin(), r.end());
        return r;
    }
    AvU32 Total(AvU16 code) const { return _DllAvGetTotals(h, code); }

    HWND window = nullptr;
    AvBuffer* h = nullptr;
    std::string root;
};

// Makes `link` a junction (a mount point) to `target`, or else a directory
// symbolic link; false when the system makes neither.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged create */)) {
        WIN32_FIND_DATAW f;
        HANDLE s = FindFirstFileW(link.c_str(), &f);
        if (s != INVALID_HANDLE_VALUE) FindClose(s);
        if (s != INVALID_HANDLE_VALUE && (f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
        RemoveDirectoryW(link.c_str());
    }
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE d = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (d == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + target;
    const size_t names = (substitute.size() + 1 + target.size() + 1) * sizeof(wchar_t);
    std::vector<BYTE> buffer(8 + 8 + names, 0);
    auto put16 = [&](size_t at, size_t v) {
        buffer[at] = BYTE(v);
        buffer[at + 1] = BYTE(v >> 8);
    };
    const DWORD tag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, 8 + names);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, target.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), target.c_str(),
                (target.size() + 1) * sizeof(wchar_t));
    DWORD done = 0;
    const BOOL ok = DeviceIoControl(d, 0x000900A4 /* FSCTL_SET_REPARSE_POINT */, buffer.data(), DWORD(buffer.size()),
                                    nullptr, 0, &done, nullptr);
    CloseHandle(d);
    return ok != 0;
}

TEST_F(WalksWin, ObjectsThatCannotBeScannedAreReportedAndTheWalkGoesOn) {
    const std::string u = root + "U\\";
    // Paths of 255 to 270 characters, and one longer than the 512 bytes of
    // the step walk's path buffer.
    // The directory of the long paths is 230 characters with its backslash.
    ASSERT_LT(u.size(), 100u);
    const std::wstring longDir = L"U\\LONG\\" + std::wstring(100, L'd') + L"\\" +
                                 std::wstring(230 - (u.size() - 2) - 7 - 100 - 2, L'e');
    const size_t longDirChars = u.size() - 2 + longDir.size() + 1;
    ASSERT_EQ(longDirChars, 230u);
    // 522 characters: more than the step walk's 512-byte buffer holds.
    const size_t farNameChars = 522 - (u.size() + 4 + 200 + 1 + 220 + 1) - 4;
    const std::wstring farFile = L"U\\FAR\\" + std::wstring(200, L'f') + L"\\" + std::wstring(220, L'g') + L"\\" +
                                 std::wstring(farNameChars, L'n') + L".COM";
    const std::string farPath = u + "FAR\\" + std::string(200, 'f') + "\\" + std::string(220, 'g') + "\\" +
                            std::string(farNameChars, 'n') + ".COM";
    ASSERT_EQ(farPath.size(), 522u);
    // A name the code page cannot represent: reported with '?' in place of
    // what it cannot show (scanned as usual where it can).
    const wchar_t odd[] = L"\x4E2D\x6587.COM";
    char oddAnsi[64];
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, odd, -1, oddAnsi, sizeof oddAnsi,
                        GetACP() == CP_UTF8 ? nullptr : "?", GetACP() == CP_UTF8 ? nullptr : &lost);
    if (!lost) std::printf("note: the code page represents the name; it is scanned as usual\n");
    // Where the volume gives the entry a short name, it is scanned under it.
    Put(std::wstring(L"SN\\") + odd, "x");
    const bool reachable = !lost || !ShortName(std::wstring(L"SN\\") + odd).empty();
    RemoveTree(Wide(root + "SN"));
    HANDLE held = INVALID_HANDLE_VALUE;
    bool junction = false;
    struct Row {
        const char* what;
        std::function<void()> make;
        std::string start;
        std::vector<std::string> errors;
        size_t failedFiles;
        AvU32 infected;
        bool stepOnly;
    };
    const std::vector<Row> rows = {
        {"held without sharing", [&] {
             Put(L"U\\LOCKED.COM", kEicar);
             held = CreateFileA((u + "LOCKED.COM").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             ASSERT_NE(held, INVALID_HANDLE_VALUE);
         }, u, {u + "LOCKED.COM"}, 1, 1, false},
        {"gone after the listing", [&] {
             Put(L"U\\GONE.COM", kEicar);
             g_answer = [&](AvU16 code, const std::string& object) {
                 if (code == AvNotifyScanFile && object.find("GONE.COM") != std::string::npos)
                     DeleteFileA((u + "GONE.COM").c_str());
                 return AvUPtr(0);
             };
         }, u, {u + "GONE.COM"}, 1, 1, false},
        {"too deep", [&] {
             std::wstring rel = L"U";
             for (int i = 1; i <= 15; ++i) rel += L"\\D" + std::to_wstring(i);
             Put(rel + L"\\F.COM", kEicar);
         }, u, {u + "D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\D10\\D11\\D12\\D13\\D14\\D15"}, 0, 1, false},
        {"missing start directory", [] {}, u + "MISSING\\", {u + "MISSING"}, 0, 0, false},
        {"paths of 255 to 270 characters", [&] {
             for (size_t length = 255; length <= 270; length += 3)
                 Put(longDir + L"\\" + std::wstring(length - longDirChars - 4, L'n') + L".COM", kEicar);
         }, u, {}, 0, 7, false},
        {"a path longer than the path buffer", [&] { Put(farFile, "clean"); }, u, {farPath}, 0, 1, true},
        {"a name the code page cannot represent", [&] { Put(std::wstring(L"U\\") + odd, "clean"); }, u,
         reachable ? std::vector<std::string>{} : std::vector<std::string>{u + oddAnsi}, size_t(reachable ? 0 : 1), 1,
         false},
        {"a junction up the tree", [&] { junction = MakeJunction(Long(L"U\\LOOP"), Wide(u.substr(0, u.size() - 1))); },
         u, {}, 0, 1, false},
    };
    for (const Row& row : rows) {
        for (bool step : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (step ? ", step walk" : ", one-call walk"));
            RemoveTree(Wide(u));
            Put(L"U\\A.COM", "first");
            Put(L"U\\Z.COM", kEicar);
            g_answer = nullptr;
            junction = false;
            row.make();
            if (std::string(row.what) == "a junction up the tree" && !junction) {
                std::printf("note: this system makes no junctions; the filter is tested on find records\n");
                continue;
            }
            const AvU16 r = Walk(row.start, step);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
            g_answer = nullptr;
            EXPECT_EQ(r, step ? AV_WALK_DONE : 0);
            const bool reported = step || !row.stepOnly;
            EXPECT_EQ(Errors(), reported ? row.errors : std::vector<std::string>{});
            EXPECT_EQ(Total(av::kTotFilesErrors), reported ? row.errors.size() : 0u);
            EXPECT_EQ(Codes4().size(), Total(av::kTotFiles) + row.failedFiles);
            EXPECT_EQ(Total(av::kTotFilesInfected), row.infected);
        }
    }
}

// A file held by another program, scanned by itself: reported once, status
// 0x4020 as before.
TEST_F(WalksWin, AHeldFileScannedByItselfIsReported) {
    Put(L"HELD.COM", kEicar);
    const std::string path = root + "HELD.COM";
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    g_seen.clear();
    EXPECT_EQ(_DllAvScanFile(h, path.c_str(), AV_NO_FILE), AV_STATUS_OPEN_ERROR);
    CloseHandle(held);
    EXPECT_EQ(Errors(), std::vector<std::string>{path});
    EXPECT_EQ(Total(av::kTotFilesErrors), 1u);
}

// Every report names its file, whatever the length of its directory part,
// in the one-call walk and for one file; a shortened text names no file.
TEST_F(WalksWin, EveryReportNamesItsFile) {
    const std::string top = root + "P\\";
    ASSERT_LT(top.size(), 60u);
    for (const av::test::ReportPathRow& row : av::test::kReportPathRows) {
        const std::string dir = av::test::LongDirectory(top, row.directory);
        ASSERT_EQ(dir.size(), row.directory);
        const std::string name = std::string(row.name - 4, 'n') + ".COM";
        const std::string full = dir + name;
        RemoveTree(Wide(top));
        Put(Wide(full.substr(root.size())), kEicar);
        for (bool walk : {true, false}) {
            SCOPED_TRACE(std::to_string(row.directory) + " + " + std::to_string(row.name) +
                         (walk ? ", one-call walk" : ", one file"));
            g_seen.clear();
            _DllAvResetTotals(h);  // forgets the directory parts reported last
            if (walk) {
                EXPECT_EQ(_DllAvScanDirectory(h, top.c_str()), 0);
            } else {
                EXPECT_NE(_DllAvScanFile(h, full.c_str(), AV_NO_FILE) & 0x0007, 0);
            }
            EXPECT_EQ(Total(av::kTotFilesInfected), 1u);
            for (AvU16 code : {AvNotifyScanFile, AvNotifyVirusFound, AvNotifyObjectScanned, AvNotifyObjectResult}) {
                const std::vector<Seen> reports = Codes(code);
                ASSERT_EQ(reports.size(), 1u) << "code " << code;
                SCOPED_TRACE("code " + std::to_string(code));
                av::test::ExpectReportNamesFile(code, reports[0].path, reports[0].object, full, name);
                // A host cannot act on a shortened text: it names no file.
                const std::string shown = reports[0].path + reports[0].object;
                if (shown != full && shown.find(av::kShortenedPathMark) != std::string::npos) {
                    EXPECT_EQ(GetFileAttributesA(shown.c_str()), INVALID_FILE_ATTRIBUTES) << shown;
                }
            }
        }
    }
}

// Names the code page cannot represent are reached through their short
// names: two names that differ only outside the code page are two files
// under two short names, and a folder's subtree is walked under its short
// name. The best-fit twin "o-fajl" with an ASCII o is a third file.
TEST_F(WalksWin, NamesOutsideTheCodePageAreScannedUnderTheirShortNames) {
    const std::wstring first = L"\x0151-f\x00E1jl.com", second = L"\x0171-f\x00E1jl.com", folder = L"\x6F22\x5B57";
    const std::wstring bestFit = L"o-f\x00E1jl.com";
    for (const std::wstring* name : {&first, &second, &folder}) {
        BOOL lost = FALSE;
        char ansi[64];
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name->c_str(), -1, ansi, sizeof ansi, "?", &lost);
        if (GetACP() == CP_UTF8 || !lost) GTEST_SKIP() << "the code page represents the names";
    }
    Put(L"N\\" + first, kEicar);
    Put(L"N\\" + second, kEicar);
    Put(L"N\\" + folder + L"\\INSIDE.COM", kEicar);
    Put(L"N\\" + bestFit, "clean");
    const std::string n = root + "N\\";
    const std::string a = ShortName(L"N\\" + first), b = ShortName(L"N\\" + second), f = ShortName(L"N\\" + folder);
    ASSERT_TRUE(!a.empty() && !b.empty() && !f.empty()) << "the volume gives no short names";
    EXPECT_NE(a, b);
    char fit[32];
    WideCharToMultiByte(CP_ACP, 0, bestFit.c_str(), -1, fit, sizeof fit, nullptr, nullptr);
    for (bool step : {false, true}) {
        SCOPED_TRACE(step ? "step walk" : "one-call walk");
        EXPECT_EQ(Walk(n, step), step ? AV_WALK_DONE : 0);
        std::vector<std::string> files = Codes4();
        std::sort(files.begin(), files.end());
        std::vector<std::string> expected = {n + a, n + b, n + f + "\\INSIDE.COM", n + fit};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        EXPECT_EQ(Total(av::kTotFiles), 4u);
        EXPECT_EQ(Total(av::kTotFilesInfected), 3u);
        expected = {n + a, n + b, n + f + "\\INSIDE.COM"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Infected(), expected);
    }
}

// A folder whose name ends in a dot is its own folder, not its dot-less
// twin: 3 + 4 files, each scanned once; deleting an infected file of the
// dotted folder deletes that file and not its twin's namesake.
TEST_F(WalksWin, AFolderWhoseNameEndsInADotIsNotItsTwin) {
    const std::vector<std::wstring> twin = {L"A1.COM", L"A2.COM", L"X.COM"};
    const std::vector<std::wstring> dotted = {L"B1.COM", L"B2.COM", L"B3.COM", L"X.COM"};
    auto make = [&] {
        RemoveTree(Wide(root + "D"));
        for (const std::wstring& name : twin) Put(L"D\\TWIN\\" + name, "clean");
        for (const std::wstring& name : dotted) Put(L"D\\TWIN.\\" + name, name == L"X.COM" ? kEicar : "clean");
        ASSERT_TRUE(Exists(L"D\\TWIN.\\B1.COM") && !Exists(L"D\\TWIN\\B1.COM"));
    };
    const std::string d = root + "D\\";
    std::vector<std::string> expected;
    for (const std::wstring& name : twin) expected.push_back(d + "TWIN\\" + std::string(name.begin(), name.end()));
    for (const std::wstring& name : dotted) expected.push_back(d + "TWIN.\\" + std::string(name.begin(), name.end()));
    std::sort(expected.begin(), expected.end());
    for (bool step : {false, true}) {
        SCOPED_TRACE(step ? "step walk" : "one-call walk");
        make();
        EXPECT_EQ(Walk(d, step), step ? AV_WALK_DONE : 0);
        std::vector<std::string> files = Codes4();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, expected);
        EXPECT_EQ(Total(av::kTotFiles), 7u);
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        EXPECT_EQ(Infected(), std::vector<std::string>{d + "TWIN.\\X.COM"});
        // Deleted where it lies.
        SetWord(11, 2);
        EXPECT_EQ(Walk(d, step), step ? AV_WALK_DONE : 0);
        SetWord(11, 0);
        EXPECT_EQ(Total(av::kTotFilesInfected), 1u);
        EXPECT_FALSE(Exists(L"D\\TWIN.\\X.COM"));
        EXPECT_TRUE(Exists(L"D\\TWIN\\X.COM"));
        EXPECT_TRUE(Exists(L"D\\TWIN.\\B1.COM"));
    }
}

// Unix symbolic links show under Wine as plain folders: links to the
// folder's parent, to itself and to the top of the tree are not walked
// again, so each file is scanned once. A small depth limit keeps a walk
// that would follow them short.
TEST_F(WalksWin, LinksBackUpTheTreeAreNotWalkedAgain) {
    ASSERT_NE(GetFileAttributesA("K:\\LINKS\\A\\UP\\F.COM"), INVALID_FILE_ATTRIBUTES)
        << "drive K: holds no link tree (run through ctest, or tests/wine/make-link-loops k DIR)";
    SetWord(8, 7);
    for (bool step : {false, true}) {
        SCOPED_TRACE(step ? "step walk" : "one-call walk");
        EXPECT_EQ(Walk("K:\\LINKS\\", step), step ? AV_WALK_DONE : 0);
        std::vector<std::string> files = Codes4();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"K:\\LINKS\\A\\G.COM", "K:\\LINKS\\F.COM"}));
        EXPECT_EQ(Total(av::kTotFiles), 2u);
        EXPECT_EQ(Total(av::kTotDirectories), 2u);
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        EXPECT_EQ(Infected(), std::vector<std::string>{"K:\\LINKS\\F.COM"});
    }
}

// The trees of drive W: (tests/wine/make-walk-trees), on the drive's own
// file system (DRIVE) and on a tmpfs, whose folders Wine gives volume
// serial 0 (TMPFS). Every listed file is scanned once, under a name that
// leads to it, or reported: names that differ only in case share a short
// name there, and a real file may bear another entry's short name; links
// back up the tree below a dotted folder or a long resolved path, and a
// parent bound into its own child, are not walked again.
TEST_F(WalksWin, EveryFileOnceUnderANameThatLeadsToIt) {
    ASSERT_NE(GetFileAttributesA("W:\\DRIVE\\TWINS"), INVALID_FILE_ATTRIBUTES)
        << "drive W: holds no walk trees (run through ctest, or tests/wine/make-walk-trees w DIR)";
    // The name as a walk shows it: '?' for what the code page cannot show.
    auto shown = [](const std::wstring& name) {
        char out[256];
        BOOL lost = FALSE;
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, out, sizeof out, "?", &lost);
        return std::string(out);
    };
    auto shortOf = [](const std::wstring& path) {
        WIN32_FIND_DATAW f;
        HANDLE s = FindFirstFileW(path.c_str(), &f);
        if (s == INVALID_HANDLE_VALUE) return std::wstring();
        FindClose(s);
        return std::wstring(f.cAlternateFileName);
    };
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the code page represents every name";
    SetWord(8, 7);
    int collided = 0;
    for (const std::string base : {"W:\\DRIVE\\", "W:\\TMPFS\\"}) {
        if (GetFileAttributesA(base.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::printf("note: no tmpfs on this machine: %s is not walked\n", base.c_str());
            continue;
        }
        const std::wstring wbase = Wide(base);
        // A real file that bears the short name of another entry: made by
        // moving the entry away while the file is made, then back.
        const std::wstring lit = L"\x0151-lit.com";
        const std::wstring litDir = wbase + L"LIT\\";
        RemoveTree(litDir);
        CreateDirectoryW(litDir.c_str(), nullptr);
        {
            HANDLE f = CreateFileW((litDir + lit).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            DWORD done = 0;
            WriteFile(f, kEicar.data(), DWORD(kEicar.size()), &done, nullptr);
            CloseHandle(f);
        }
        const std::wstring litShort = shortOf(litDir + lit);
        ASSERT_FALSE(litShort.empty()) << "the volume gives no short names";
        ASSERT_TRUE(MoveFileW((litDir + lit).c_str(), (litDir + L"AWAY").c_str()));
        {
            HANDLE f = CreateFileW((litDir + litShort).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            DWORD done = 0;
            WriteFile(f, "clean", 5, &done, nullptr);
            CloseHandle(f);
        }
        ASSERT_TRUE(MoveFileW((litDir + L"AWAY").c_str(), (litDir + lit).c_str()));
        const std::string litS = shown(litShort);

        struct Row {
            std::string folder;
            std::vector<std::string> scanned, errors, infected;
        };
        std::vector<Row> rows;
        // Case twins: where both names get one short name, both entries
        // (a folder: the folder) are reported; otherwise each is scanned
        // under its own.
        {
            Row r{base + "TWINS\\", {}, {}, {}};
            const std::wstring names[][2] = {{L"\x0151-f\x00E1jl.com", L"\x0150-F\x00C1JL.COM"},
                                             {L"\x0151-mappa", L"\x0150-MAPPA"}};
            for (int pair = 0; pair < 2; ++pair) {
                const std::wstring a = shortOf(Wide(r.folder) + names[pair][0]);
                const std::wstring b = shortOf(Wide(r.folder) + names[pair][1]);
                const bool same = !a.empty() && _wcsicmp(a.c_str(), b.c_str()) == 0;
                collided += same;
                for (int i = 0; i < 2; ++i) {
                    const std::string at = r.folder + (same ? shown(names[pair][i]) : shown(i ? b : a));
                    if (same) r.errors.push_back(at);
                    else r.scanned.push_back(pair ? at + "\\INSIDE.COM" : at);
                    if (!same && i == 0) r.infected.push_back(r.scanned.back());
                }
            }
            rows.push_back(r);
        }
        if (_wcsicmp(shortOf(litDir + lit).c_str(), litShort.c_str()) == 0) {
            rows.push_back({base + "LIT\\", {base + "LIT\\" + litS}, {base + "LIT\\" + shown(lit)}, {}});
        } else {
            std::printf("note: the volume gave %s another short name\n", shown(lit).c_str());
            const std::string other = base + "LIT\\" + shown(shortOf(litDir + lit));
            rows.push_back({base + "LIT\\", {base + "LIT\\" + litS, other}, {}, {other}});
        }
        auto loops = [&](const std::string& folder) {
            return Row{folder, {folder + "A\\G.COM", folder + "F.COM"}, {}, {folder + "F.COM"}};
        };
        rows.push_back(loops(base + "DOT.\\"));
        if (base == "W:\\TMPFS\\") rows.push_back(loops(base + "LONG\\"));
        if (GetFileAttributesA((base + "BINDP\\CHILD\\UP").c_str()) != INVALID_FILE_ATTRIBUTES)
            rows.push_back({base + "BINDP\\", {base + "BINDP\\CHILD\\G.COM", base + "BINDP\\F.COM"}, {},
                            {base + "BINDP\\F.COM"}});
        else
            std::printf("note: mounts are not allowed here: no parent bound into its child under %s\n", base.c_str());
        for (Row& row : rows) {
            std::sort(row.scanned.begin(), row.scanned.end());
            std::sort(row.errors.begin(), row.errors.end());
            std::sort(row.infected.begin(), row.infected.end());
            for (bool step : {false, true}) {
                SCOPED_TRACE(row.folder + (step ? ", step walk" : ", one-call walk"));
                EXPECT_EQ(Walk(row.folder, step), step ? AV_WALK_DONE : 0);
                std::vector<std::string> files = Codes4();
                std::sort(files.begin(), files.end());
                // A reported file was announced, not scanned.
                std::vector<std::string> announced = row.scanned;
                for (const std::string& e : row.errors)
                    if (e.find("mappa") == std::string::npos && e.find("MAPPA") == std::string::npos)
                        announced.push_back(e);
                std::sort(announced.begin(), announced.end());
                EXPECT_EQ(files, announced);
                EXPECT_EQ(Total(av::kTotFiles), row.scanned.size());
                EXPECT_EQ(Errors(), row.errors);
                EXPECT_EQ(Infected(), row.infected);
            }
        }
        RemoveTree(litDir);
    }
    std::printf("note: %d pairs of case twins shared a short name\n", collided);
}

// A Unix name holding a backslash on drive W: ("e\f.com" beside the folder
// "e" that holds "f.com"), on the drive's own file system and on a tmpfs:
// Wine lists the name with its backslash, and a walk never joins it into a
// path as it stands, where it would name the other file. It is reported
// once as an object that cannot be scanned (under a '?' name), or scanned
// under a short name that leads to it alone; "e\f.com" the folder's file is
// scanned once.
TEST_F(WalksWin, ANameHoldingABackslashIsNeverScannedAsAnotherEntry) {
    ASSERT_NE(GetFileAttributesA("W:\\DRIVE\\S9\\e"), INVALID_FILE_ATTRIBUTES)
        << "drive W: holds no walk trees (run through ctest, or tests/wine/make-walk-trees w DIR)";
    for (const std::string base : {"W:\\DRIVE\\S9\\", "W:\\TMPFS\\S9\\"}) {
        if (GetFileAttributesA(base.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::printf("note: no tmpfs on this machine: %s is not walked\n", base.c_str());
            continue;
        }
        for (bool step : {false, true}) {
            SCOPED_TRACE(base + (step ? ", step walk" : ", one-call walk"));
            EXPECT_EQ(Walk(base, step), step ? AV_WALK_DONE : 0);
            const std::vector<std::string> files = Codes4();
            EXPECT_EQ(std::count(files.begin(), files.end(), base + "e\\f.com"), 1);
            const std::vector<std::string> errors = Errors();
            const std::vector<std::string> infected = Infected();
            std::printf("note: %s: %s\n", base.c_str(), errors.empty() ? "reached under a short name" : "reported");
            if (errors.empty()) {
                // Reached under a short name: scanned, found, under that name.
                ASSERT_EQ(infected.size(), 1u);
                EXPECT_NE(infected[0], base + "e\\f.com");
                EXPECT_EQ(Total(av::kTotFiles), 2u);
            } else {
                EXPECT_EQ(errors, std::vector<std::string>{base + "e?f.com"});
                EXPECT_EQ(infected, std::vector<std::string>{});
                EXPECT_EQ(Total(av::kTotFiles), 1u);
            }
        }
    }
}

}  // namespace
