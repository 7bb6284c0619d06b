// The desktop helpers' Win32 parts under Wine: the binder against the real
// SCANENG.DLL and a library lacking ordinal 67, the publisher check with the
// tests' own key, "._DW" installs, the file system, the profile readers
// against the Windows profile functions, the file wrappers, the string
// loaders' failure box, fonts, options files, the monitor pause and the
// browser's command line as the system reads it.
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "av_flags.h"
#include "downloads.h"
#include "engine_binder.h"
#include "engine_versions.h"
#include "file_system_win32.h"
#include "file_wrappers.h"
#include "internet_url.h"
#include "monitor_control.h"
#include "monitor_driver.h"
#include "options_files.h"
#include "placing.h"
#include "private_ini.h"
#include "profile.h"
#include "program_signature.h"
#include "resource_strings.h"
#include "server_update.h"
#include "testdata/accepting_checker.h"
#include "win32_helpers.h"

namespace av {
namespace {

// The directory comes with its closing backslash, so callers append a file name directly.
std::string ProgramDir() {
    char dir[kProgramDirectorySize];
    return GetProgramDirectory(dir);
}

// A file that cannot be opened reads as an empty string, so a test that must tell a missing file
// from an empty one also calls Exists. Binary mode keeps line ends and zero bytes as they are.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The stream is a temporary and closes at the end of the statement, so the data is written out
// before the next line opens or moves the file. An existing file is replaced.
void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// This is true for directories too, which lets the tests use it for the trial directory as well as
// for files.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A fresh directory under the temporary directory, removed afterwards.
class TempDir {
public:
    TempDir() {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        static int n = 0;
        char name[MAX_PATH];
        // The process id separates runs at the same time and the counter separates directories
        // within one run. GetTempPathA ends its result with a backslash, so the format adds none.
        std::snprintf(name, sizeof name, "%savtest%lu_%d", base, GetCurrentProcessId(), ++n);
        path_ = name;
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // Removal also runs when an ASSERT leaves the test early. Files still open or loaded at that
    // point would stay behind, so the tests close their handles first.
    ~TempDir() { RemoveTree(path_); }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& path() const { return path_; }

private:
    // A directory can be removed only when it is empty, so the contents go first, depth first, and
    // the directory itself last.
    static void RemoveTree(const std::string& dir) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string name = fd.cFileName;
                // Following "." would enter the same directory without end, and ".." would delete
                // outside the tree.
                if (name == "." || name == "..") continue;
                std::string full = dir + "\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
                else DeleteFileA(full.c_str());
            } while (FindNextFileA(h, &fd));
            // The search handle keeps the directory in use, so it is closed before
            // RemoveDirectoryA.
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    std::string path_;
};

// The tests' own signing key, made by the build (sigfix/test-key.hex).
struct TestKey {
    uint8_t bytes[kPublicKeySize];
    bool ok;
    // The path is relative, so the tests must run in the directory that holds sigfix. Tests check
    // ok before they use bytes, which are not initialised otherwise.
    TestKey() { ok = ParsePublicKeyHex(ReadAll("sigfix\\test-key.hex").c_str(), bytes); }
};

// The verifier keeps only the pointer, so the key's bytes must outlive it. Only the result 1
// counts as verified.
class TestKeyVerifier : public ProgramVerifier {
public:
    explicit TestKeyVerifier(const uint8_t* key) : key_(key) {}
    bool Verify(const char* path) const override { return VerifyProgramSignature(path, key_) == 1; }

private:
    const uint8_t* key_;
};

// The system's own reading of a browser's command line gives back the path
// and exactly the address (its quotes as %22) as the only argument.
TEST(BrowserCommandLineWin32, TheSystemReadsTheAddressAsOneArgument) {
    struct Case {
        const char* path;
        const char* url;
        const char* argument;
    };
    // The backslash cases matter because CommandLineToArgvW treats backslashes before a quote
    // specially: a single one at the end of the address would escape the closing quote. Blanks and
    // "-new" must stay inside the address and not become a switch of their own.
    const Case cases[] = {
        {"C:\\B.EXE", "http://a.example/", "http://a.example/"},
        {"C:\\Web Tools\\B.EXE", "http://a.example/x y -new", "http://a.example/x y -new"},
        {"C:\\B.EXE", "http://a.example/?q=\"x\" -new \"", "http://a.example/?q=%22x%22 -new %22"},
        {"C:\\B.EXE", "file://c:\\dir\\", "file://c:\\dir\\"},
        {"C:\\B.EXE", "http://a.example/a\\\\b\\\\", "http://a.example/a\\\\b\\\\"},
        {"C:\\B.EXE", "\\\"", "\\%22"},
    };
    for (const Case& c : cases) {
        const std::string line = InternetUrl::BrowserCommandLine(c.path, c.url);
        // Widening byte by byte is enough here because each case is plain ASCII.
        std::wstring wide(line.begin(), line.end());
        int count = 0;
        LPWSTR* args = CommandLineToArgvW(wide.c_str(), &count);
        ASSERT_NE(args, nullptr) << line;
        // Two means the program and one address. An address split at a blank would raise the
        // count.
        ASSERT_EQ(count, 2) << line;
        EXPECT_EQ(std::wstring(args[0]), std::wstring(c.path, c.path + std::strlen(c.path))) << line;
        EXPECT_EQ(std::wstring(args[1]), std::wstring(c.argument, c.argument + std::strlen(c.argument))) << line;
        // CommandLineToArgvW returns the array and its strings as one block, so one LocalFree
        // releases them all.
        LocalFree(args);
    }
}

TEST(EngineBinderWin32, RealEngineAndASecondLibraryByPath) {
    EngineBinding engine;
    ASSERT_TRUE(LoadEngineLibrary(engine));
    // This is the full set of functions. The library without ordinal 67 in the next test reaches
    // 57.
    EXPECT_EQ(engine.boundCount, 58);
    AvBuffer* handle = nullptr;
    ASSERT_EQ(engine._DllAvInitialize(&handle), AV_OK);
    AvFlags flags;
    SetDefaultAvFlags(&flags);
    // The flags are applied through the binding and the handle it gave, so this works only between
    // initialising and terminating the engine.
    EXPECT_EQ(ApplyAvFlags(engine, handle, &flags), 0);
    char ev[kVersionTextSize], dv[kVersionTextSize], ed[kVersionTextSize], dd[kVersionTextSize];
    EXPECT_TRUE(FormatEngineVersions(engine, handle, ev, dv, ed, dd, 2, 2));
    EXPECT_STREQ(ev, "20.16");
    EXPECT_STREQ(ed, "1998/12/01");

    // The updater's case: "SCANENG._DW" bound by path beside the bound DLL.
    TempDir dir;
    std::string dw = dir / "SCANENG._DW";
    // The copy has its own path, so the loader maps it as a separate module and does not hand back
    // the engine already loaded. The module comparison below checks that.
    ASSERT_TRUE(CopyFileA((ProgramDir() + "SCANENG.DLL").c_str(), dw.c_str(), FALSE));
    EngineBinding second;
    ASSERT_TRUE(BindEngineLibrary(second, dw.c_str()));
    EXPECT_NE(second.module, engine.module);
    AvBuffer* other = nullptr;
    ASSERT_EQ(second._DllAvInitialize(&other), AV_OK);
    // The handle goes back to the library that made it, and before the unload, since the
    // terminating function lies inside that library.
    EXPECT_EQ(second._DllAvTerminate(other), AV_OK);
    // Unloading also clears the function pointers, so a late call meets a null pointer and not an
    // address in a library that is gone. The first engine stays bound throughout.
    UnloadEngineLibrary(second);
    EXPECT_EQ(second.module, nullptr);
    EXPECT_EQ(second._DllAvInitialize, nullptr);

    EXPECT_EQ(engine._DllAvTerminate(handle), AV_OK);
    UnloadEngineLibrary(engine);
}

TEST(EngineBinderWin32, MissingOrdinalAndMissingLibrary) {
    EngineBinding stub;
    // A missing ordinal makes the result false but does not end the binding: the other 57
    // functions are still bound and the missing one is named.
    EXPECT_FALSE(BindEngineLibrary(stub, "SCANSTUB.DLL"));
    EXPECT_EQ(stub.boundCount, 57);
    EXPECT_EQ(stub.missingOrdinal, 67);
    EXPECT_NE(stub.module, nullptr);  // the caller unloads
    EXPECT_NE(stub._DllAvSetDataFileName, nullptr);
    UnloadEngineLibrary(stub);
    EXPECT_EQ(stub.module, nullptr);

    EngineBinding none;
    EXPECT_FALSE(BindEngineLibrary(none, "NOSUCHENGINE.DLL"));
    // When the library itself does not load there is no module and no bound function, which tells
    // this failure from a missing ordinal.
    EXPECT_EQ(none.module, nullptr);
    EXPECT_EQ(none.boundCount, 0);

    // A signed library is still a library: the trailer does not disturb the
    // loader.
    EngineBinding signedStub;
    // The result is false here too, but the count of 57 shows that the library loaded and was
    // searched. A failed load would leave 0.
    EXPECT_FALSE(BindEngineLibrary(signedStub, "sigfix\\signed.dll"));
    EXPECT_EQ(signedStub.boundCount, 57);
    UnloadEngineLibrary(signedStub);
}

TEST(ProgramSignatureWin32, SignedUnsignedAndTampered) {
    TestKey key;
    ASSERT_TRUE(key.ok);
    // Only an intact file signed with this key gives 1. Every other case, the missing file
    // included, gives the same 0, so a caller cannot tell the reasons apart.
    struct Case { const char* file; int expected; } cases[] = {
        {"sigfix\\signed.dll", 1},     {"sigfix\\unsigned.dll", 0}, {"sigfix\\tampered.dll", 0},
        {"sigfix\\otherkey.dll", 0},   {"sigfix\\cuttrailer.dll", 0}, {"sigfix\\badsig.dll", 0},
        {"sigfix\\nosuchfile.dll", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(VerifyProgramSignature(c.file, key.bytes), c.expected) << c.file;
    // The build's trusted key is not the tests' key.
    ASSERT_NE(TrustedProgramKey(), nullptr);
    // Without this difference the next check would mean nothing: signed.dll passes with the tests'
    // key, so its refusal by VerifyDownloadedProgram must come from the other key.
    ASSERT_NE(std::memcmp(TrustedProgramKey(), key.bytes, kPublicKeySize), 0);
    EXPECT_EQ(VerifyDownloadedProgram("sigfix\\signed.dll"), 0);
    EXPECT_EQ(VerifyDownloadedProgram("sigfix\\unsigned.dll"), 0);
}

TEST(DownloadsWin32, InstallsReplaceAtomically) {
    TestKey key;
    ASSERT_TRUE(key.ok);
    TestKeyVerifier verifier(key.bytes);
    Win32FileSystem fs;
    TempDir dir;
    // The installing functions get the directory with its closing backslash, which also lets the
    // tests append names to it.
    std::string d = dir.path() + "\\";
    std::string signedDll = ReadAll("sigfix\\signed.dll"), tampered = ReadAll("sigfix\\tampered.dll");

    EXPECT_EQ(InstallAccepting(fs, verifier, d.c_str()), 0);  // nothing there

    WriteAll(d + "VIRSIG._DW", "new data");
    WriteAll(d + "SCANENG.DLL", "old engine");
    WriteAll(d + "SCANENG._DW", tampered);
    // The result counts the files put in place. The data goes in although the engine beside it is
    // refused, so 1.
    EXPECT_EQ(InstallAccepting(fs, verifier, d.c_str()), 1);
    EXPECT_EQ(ReadAll(d + "VIRSIG.DAT"), "new data");
    EXPECT_FALSE(Exists(d + "VIRSIG._DW"));
    EXPECT_FALSE(Exists(d + "SCANENG._DW"));  // refused and deleted
    EXPECT_EQ(ReadAll(d + "SCANENG.DLL"), "old engine");

    // The installed library in use (open without delete sharing): the move
    // fails and both files stay.
    WriteAll(d + "SCANENG._DW", signedDll);
    // Sharing only reads keeps others from deleting or renaming the file, and that is what makes
    // the replacing move fail.
    HANDLE busy = CreateFileA((d + "SCANENG.DLL").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    EXPECT_EQ(InstallAccepting(fs, verifier, d.c_str()), 0);
    CloseHandle(busy);
    EXPECT_EQ(ReadAll(d + "SCANENG.DLL"), "old engine");
    // A move that fails is no refusal: the download passed its check and must stay for a later
    // attempt.
    EXPECT_EQ(ReadAll(d + "SCANENG._DW"), signedDll);

    // With the handle closed the same download goes in, without being fetched again.
    EXPECT_EQ(InstallAccepting(fs, verifier, d.c_str()), 1);
    EXPECT_EQ(ReadAll(d + "SCANENG.DLL"), signedDll);
    EXPECT_FALSE(Exists(d + "SCANENG._DW"));
}

// Accepts any program, because the engine with bytes appended carries no signature of the tests.
// That leaves the placing as the thing under test.
class AcceptingVerifier : public ProgramVerifier {
public:
    bool Verify(const char*) const override { return true; }
};

// The engine and data update at a start, through the real engine: with the
// installed engine loaded by a running program both go in (a loaded library
// moves aside; the old one waits under its backup name while it is held
// and goes at the first start after); with the installed data held open
// neither goes in and both downloads wait. Never one without the other.
TEST(DownloadsWin32, TheEngineAndDataGoInTogetherOrWaitTogether) {
    // Both files are the real ones because this overload of InstallDownloadedFiles tries the
    // downloaded data in the real engine before it places anything.
    const std::string engine = ReadAll(ProgramDir() + "SCANENG.DLL"), data = ReadAll(ProgramDir() + "VIRSIG.DAT");
    ASSERT_GT(engine.size(), 1000u);
    ASSERT_GT(data.size(), 1000u);
    // The same library with bytes behind its image: another file.
    const std::string newEngine = engine + std::string("\0the new engine", 15);
    struct Case {
        const char* what;
        bool holdEngine;
        bool holdData;
        bool in;
    } cases[] = {
        {"nothing held", false, false, true},
        {"the engine loaded", true, false, true},
        {"the data open", false, true, false},
        {"both", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string d = dir.path() + "\\";
        WriteAll(d + "SCANENG.DLL", engine);
        WriteAll(d + "VIRSIG.DAT", "the old data");
        WriteAll(d + "SCANENG._DW", newEngine);
        WriteAll(d + "VIRSIG._DW", data);
        // A loaded library can be renamed but not deleted or overwritten. This is why the pair
        // still goes in with the engine held and only the backup has to wait.
        HMODULE held = c.holdEngine ? LoadLibraryA((d + "SCANENG.DLL").c_str()) : nullptr;
        EXPECT_EQ(held != nullptr, c.holdEngine);
        // Opened without delete sharing, the data file cannot even be renamed. One such file is
        // enough to hold back both downloads.
        HANDLE open = c.holdData ? CreateFileA((d + "VIRSIG.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr)
                                 : INVALID_HANDLE_VALUE;
        EXPECT_EQ(open != INVALID_HANDLE_VALUE, c.holdData);
        AcceptingVerifier verifier;
        const DownloadReport r = InstallDownloadedFiles(verifier, d.c_str(), DownloadSet::kMonitor);
        EXPECT_FALSE(r.dataRefused);
        EXPECT_FALSE(r.engineRefused);
        // The count is two or none; a 1 would mean that an engine and data of different updates
        // stand together.
        EXPECT_EQ(r.installed, c.in ? 2 : 0);
        EXPECT_EQ(r.updateWaits, !c.in);
        // The old engine is left under its backup name only when the pair went in while the
        // library was loaded.
        EXPECT_EQ(r.previousHeld, c.in && c.holdEngine);
        EXPECT_EQ(r.updateInstalled, c.in);
        // The contents are compared inside EXPECT_TRUE so that a failure does not print a whole
        // library.
        EXPECT_TRUE(ReadAll(d + "SCANENG.DLL") == (c.in ? newEngine : engine));
        EXPECT_TRUE(ReadAll(d + "VIRSIG.DAT") == (c.in ? data : "the old data"));
        EXPECT_EQ(Exists(d + "SCANENG._DW"), !c.in);
        EXPECT_EQ(Exists(d + "VIRSIG._DW"), !c.in);
        // Neither the record of the placing nor the trial directory may stay, even when the
        // downloads wait. A record left behind would tell the next start that a placing was
        // interrupted.
        EXPECT_FALSE(Exists(d + kPlacingRecord));
        EXPECT_FALSE(Exists(d + kDataTrialDirectory));
        // Both holds end here, before the second installation, which stands for a start with no
        // other program running.
        if (open != INVALID_HANDLE_VALUE) CloseHandle(open);
        if (held) FreeLibrary(held);
        // The next start: what waited goes in, what was kept aside goes.
        const DownloadReport next = InstallDownloadedFiles(verifier, d.c_str(), DownloadSet::kMonitor);
        // Pairs already in place have nothing left to install, so 0; pairs that waited now give 2.
        EXPECT_EQ(next.installed, c.in ? 0 : 2);
        EXPECT_TRUE(ReadAll(d + "SCANENG.DLL") == newEngine);
        EXPECT_TRUE(ReadAll(d + "VIRSIG.DAT") == data);
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((d + "*").c_str(), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        std::vector<std::string> names;
        do {
            if (found.cFileName[0] != '.') names.push_back(found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
        // The whole list is compared, so a backup, download or record left in the directory fails
        // the test as well as a missing file does.
        EXPECT_EQ(names, (std::vector<std::string>{"SCANENG.DLL", "VIRSIG.DAT"}));
    }
}

// The pair's placing on the real file system, stopped before each of its
// steps in turn (the installed engine loaded by this process all along):
// the start that follows finds the old pair, with both downloads, or the
// new one, never a mix, and puts the new one in; nothing is left over.
TEST(DownloadsWin32, AStopAtAnyStepOfThePairsPlacingLeavesOnePair) {
    // Thrown out of the installer between two file operations, this leaves the directory as a
    // program ended at that point would.
    struct Stop {};
    class StoppingFileSystem : public Win32FileSystem {
    public:
        int stopAt = 0, steps = 0;
        bool counting = false;
        // The trial's own files are no part of the placing.
        void Step(const char* path) {
            // The order of the conditions matters: the counter grows only while counting is on and
            // the path lies outside the trial directory. The throw comes before the operation, so
            // with stopAt 3 two steps are done and the third is not.
            if (counting && !std::strstr(path, kDataTrialDirectory) && ++steps == stopAt) throw Stop{};
        }
        // Each changing operation reports its step first and then does the real work. Reads are
        // not overridden, since stopping before one leaves the same files as stopping before the
        // next change.
        bool Write(const char* p, const void* d, size_t n) override { return Step(p), Win32FileSystem::Write(p, d, n); }
        bool Remove(const char* p) override { return Step(p), Win32FileSystem::Remove(p); }
        bool Copy(const char* f, const char* t) override { return Step(t), Win32FileSystem::Copy(f, t); }
        bool Replace(const char* f, const char* t) override { return Step(t), Win32FileSystem::Replace(f, t); }
    };
    // Steps count once the trial is made.
    class AfterTrial : public DataFileChecker {
    public:
        explicit AfterTrial(StoppingFileSystem& fs) : fs_(fs) {}
        // The installer calls this just before the placing, so it is the point where counting
        // starts. It accepts the data without an engine, which lets this test use plain text as
        // data.
        DataTrial TrialLoad(const char*, const char*) override {
            fs_.counting = true;
            return DataTrial::kAccepted;
        }

    private:
        StoppingFileSystem& fs_;
    };
    const std::string engine = ReadAll(ProgramDir() + "SCANENG.DLL");
    ASSERT_GT(engine.size(), 1000u);
    const std::string newEngine = engine + std::string("\0the new engine", 15);
    const std::pair<std::string, std::string> oldPair{engine, "the old data"}, newPair{newEngine, "the new data"};
    AcceptingVerifier verifier;
    int stopAt = 1;
    // Each round stops one step later. The first round that runs through without a stop ends the
    // loop, so every step has been the stopping point once.
    for (;; ++stopAt) {
        SCOPED_TRACE("stopped before step " + std::to_string(stopAt));
        TempDir dir;
        const std::string d = dir.path() + "\\";
        WriteAll(d + "SCANENG.DLL", oldPair.first);
        WriteAll(d + "VIRSIG.DAT", oldPair.second);
        WriteAll(d + "SCANENG._DW", newPair.first);
        WriteAll(d + "VIRSIG._DW", newPair.second);
        // The loaded engine forces the harder way, in which the old library moves aside and its
        // backup cannot be deleted during the placing.
        HMODULE held = LoadLibraryA((d + "SCANENG.DLL").c_str());
        ASSERT_NE(held, nullptr);
        StoppingFileSystem stopping;
        stopping.stopAt = stopAt;
        AfterTrial afterTrial(stopping);
        bool stopped = false;
        try {
            InstallDownloadedFiles(stopping, verifier, afterTrial, d.c_str(), DownloadSet::kMonitor);
        } catch (Stop) {
            stopped = true;
        }
        // The hold ends before the recovery, as it would if the program that loaded the engine had
        // ended too.
        FreeLibrary(held);
        Win32FileSystem fs;
        if (stopped) {
            // What FETCHUPD's start does, then what the others' starts see.
            ASSERT_TRUE(FinishInterruptedPlacing(fs, d.c_str()));
            const std::pair<std::string, std::string> found{ReadAll(d + "SCANENG.DLL"), ReadAll(d + "VIRSIG.DAT")};
            const bool isOld = found == oldPair, isNew = found == newPair;
            EXPECT_TRUE(isOld || isNew);
            // If the old pair was restored, both downloads must still be there, or the update
            // would be lost. With the new pair in place they are not needed.
            if (isOld) {
                EXPECT_TRUE(ReadAll(d + "SCANENG._DW") == newPair.first);
                EXPECT_TRUE(ReadAll(d + "VIRSIG._DW") == newPair.second);
            }
        }
        // The next start (the old engine's backup is free now).
        AcceptingChecker any;
        // This also runs after the round without a stop, where it removes the backup that the
        // loaded engine had kept from deletion.
        InstallDownloadedFiles(fs, verifier, any, d.c_str(), DownloadSet::kMonitor);
        EXPECT_TRUE(ReadAll(d + "SCANENG.DLL") == newPair.first);
        EXPECT_TRUE(ReadAll(d + "VIRSIG.DAT") == newPair.second);
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((d + "*").c_str(), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        std::vector<std::string> names;
        do {
            if (found.cFileName[0] != '.') names.push_back(found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
        EXPECT_EQ(names, (std::vector<std::string>{"SCANENG.DLL", "VIRSIG.DAT"}));
        if (!stopped) break;
    }
    // Two copies, one record and four moves are 7 steps, and at least two removals make 9, so the
    // first full run has stopAt 10 or more. A lower value would mean that steps went uncounted.
    EXPECT_GE(stopAt, 10);  // two copies, the record, four moves, the removals
}

TEST(FileSystemWin32, ShortPathsTimesAndReplace) {
    Win32FileSystem fs;
    TempDir dir;
    std::string longDir = dir / "A Long Directory Name";
    ASSERT_TRUE(fs.MakeDirectory(longDir.c_str()));
    std::string shortForm;
    ASSERT_TRUE(fs.ShortPath(longDir.c_str(), shortForm));
    EXPECT_TRUE(IsDos83Path(shortForm.c_str())) << shortForm;
    // It starts as true so that the function has to clear it: a short form without blanks needs no
    // quotes in a batch file.
    bool quoted = true;
    std::string form = BatchDirectoryForm(fs, longDir.c_str(), &quoted);
    EXPECT_FALSE(quoted) << form;

    std::string a = longDir + "\\A.DAT", b = longDir + "\\B.DAT";
    ASSERT_TRUE(fs.Write(a.c_str(), "aaa", 3));
    ASSERT_TRUE(fs.Write(b.c_str(), "b", 1));
    HANDLE h = CreateFileA(a.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A fixed time long past is set because a file written just now and its copy could carry
    // nearly the same time anyway, and the comparison would show little.
    FILETIME old = {0x12345600, 0x01C00000};
    SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
    std::string c = longDir + "\\C.DAT";
    ASSERT_TRUE(fs.Copy(a.c_str(), c.c_str()));
    FileInfo ia, ic;
    ASSERT_TRUE(fs.Stat(a.c_str(), ia));
    ASSERT_TRUE(fs.Stat(c.c_str(), ic));
    EXPECT_EQ(ia.writeTime, ic.writeTime);  // a copy keeps the time
    EXPECT_EQ(ic.size, 3u);

    // The target already exists with other contents. After the move B holds the bytes of C, and C
    // is gone.
    ASSERT_TRUE(fs.Replace(c.c_str(), b.c_str()));
    std::string data;
    ASSERT_TRUE(fs.Read(b.c_str(), data, 100));
    EXPECT_EQ(data, "aaa");
    // The last argument is the largest size accepted: three bytes pass with 100 and are refused
    // with 2, not cut.
    EXPECT_FALSE(fs.Read(b.c_str(), data, 2));  // larger than allowed
    EXPECT_FALSE(fs.CanRead(c.c_str()));

    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(fs.List(dir.path().c_str(), entries));
    // One entry shows that "." and ".." are left out and that the files inside the subdirectory
    // are not listed.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].info.isDirectory);
    // A missing directory gives false, so a caller can tell it from an empty one.
    EXPECT_FALSE(fs.List((dir / "missing").c_str(), entries));
    EXPECT_TRUE(fs.IsNtFamily());
}

// The system's list of moves at the next start; `present` false when empty.
std::vector<char> PendingMoves(bool* present) {
    std::vector<char> data;
    HKEY key;
    *present = false;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return data;
    DWORD size = 0;
    // The first query asks only for the size, and the second fills a buffer of that size. A value
    // that does not exist ends here with the empty vector.
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        *present = RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return data;
}

TEST(FileSystemWin32, ReplaceAtRebootIsRegistered) {
    bool before = false;
    // The list belongs to the whole system and not to this test, so its old state is read before
    // anything is added.
    std::vector<char> saved = PendingMoves(&before);
    Win32FileSystem fs;
    TempDir dir;
    std::string staged = dir / "STAGED.DAT", target = dir / "TARGET.DAT";
    WriteAll(staged, "new");
    ASSERT_TRUE(fs.ReplaceAtReboot(staged.c_str(), target.c_str()));
    bool after = false;
    std::vector<char> moves = PendingMoves(&after);
    ASSERT_TRUE(after);
    // The value is a row of strings separated by zero bytes. Building from the range keeps them
    // all, so the searches below look past the first string.
    std::string all(moves.begin(), moves.end());
    EXPECT_NE(all.find("STAGED.DAT"), std::string::npos);
    EXPECT_NE(all.find("TARGET.DAT"), std::string::npos);

    // Leave the prefix's list as it was.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                            KEY_SET_VALUE, &key), ERROR_SUCCESS);
    // A value that did not exist is deleted again and not written back empty, since the two states
    // differ for whoever reads the list.
    if (before)
        RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(saved.data()), DWORD(saved.size()));
    else
        RegDeleteValueA(key, "PendingFileRenameOperations");
    RegCloseKey(key);
}

TEST(ProfileWin32, TextProfileAgreesWithTheWindowsFunctions) {
    TempDir dir;
    std::string ini = dir / "TEST.INI";
    // The lines cover blanks around names and values, both kinds of quotes, an empty value, a
    // repeated key and a section name that returns in another case, where two readers could easily
    // differ.
    const char* text =
        "; comment\r\n"
        "[Product]\r\n"
        "Title = My Scanner \r\n"
        "Quoted=\"a b\"\r\n"
        "Single='x'\r\n"
        "Empty=\r\n"
        "Num=  12 \r\n"
        "Mixed=7x\r\n"
        "Neg=-5\r\n"
        "dup=first\r\n"
        "DUP=second\r\n"
        "  [ Spaced ]  \r\n"
        "  Key  =  value with  inner  \r\n"
        "[product]\r\n"
        "Late=1\r\n";
    WriteAll(ini, text);
    // Both readers get the same bytes, one through the file and one from memory, so a difference
    // can come only from their rules.
    Win32Profile win(ini.c_str());
    TextProfile ours(text);
    struct Query { const char* section; const char* key; } queries[] = {
        {"Product", "Title"}, {"PRODUCT", "title"}, {"Product", "Quoted"}, {"Product", "Single"},
        {"Product", "Empty"}, {"Product", "Num"},   {"Product", "Mixed"},  {"Product", "Neg"},
        {"Product", "dup"},   {"Spaced", "Key"},    {"Product", "Missing"}, {"Nowhere", "Title"},
    };
    // No expected values are written down: the Windows functions are the measure. The last two
    // queries have no match and compare how the defaults come back.
    for (const Query& q : queries) {
        char a[64], b[64];
        size_t na = win.GetString(q.section, q.key, "def", a, sizeof a);
        size_t nb = ours.GetString(q.section, q.key, "def", b, sizeof b);
        EXPECT_STREQ(a, b) << q.section << "/" << q.key;
        EXPECT_EQ(na, nb) << q.key;
        EXPECT_EQ(win.GetInt(q.section, q.key, 99), ours.GetInt(q.section, q.key, 99)) << q.key;
    }
    // A buffer of four bytes forces a cut, and both readers must cut at the same place.
    char small[4];
    win.GetString("Product", "Title", "", small, sizeof small);
    char smallOurs[4];
    ours.GetString("Product", "Title", "", smallOurs, sizeof smallOurs);
    EXPECT_STREQ(small, smallOurs);

    // The server update's own reader agrees on plain keys (it keeps blanks
    // after the equals sign, which the profile functions drop).
    Win32FileSystem fs;
    char value[64];
    ReadIniValue(fs, "Product", "Mixed", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "7x");
    ReadIniValue(fs, "product", "NEG", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "-5");
}

// Counts message boxes (dialog windows created) and answers them; the first one asks the string loader
// again, as a window procedure running under the box would.
int gBoxes = 0;
// Holds what the nested request returned while the first box was up. The test can look at it only
// after that box has closed.
const char* gNested = nullptr;
HHOOK gHook = nullptr;

// A hook that stands in for the user: it counts a dialog when it is created and presses OK when it
// is activated. Without it LoadResourceString would wait in its box and the test would hang.
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wp, LPARAM lp) {
    HWND window = reinterpret_cast<HWND>(wp);
    char cls[32] = "";
    // "#32770" is the system's window class for dialogs, message boxes included. Other windows
    // created on the thread are not counted.
    if (code == HCBT_CREATEWND && GetClassNameA(window, cls, sizeof cls) && std::strcmp(cls, "#32770") == 0) {
        // The count goes up before the nested request, so a second box opened by it would be
        // counted as 2 and would not ask again in turn.
        if (++gBoxes == 1) gNested = LoadResourceString(GetModuleHandleA(nullptr), 4343);
    }
    // Only this process's windows: under Wine the hook also hears about
    // other programs' windows, which a test must never answer.
    DWORD owner = 0;
    // The click is posted and not sent, so it is handled by the box's own message loop once the
    // activation is over.
    if (code == HCBT_ACTIVATE && GetWindowThreadProcessId(window, &owner) && owner == GetCurrentProcessId())
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return CallNextHookEx(gHook, code, wp, lp);
}

TEST(ResourceStringsWin32, FailureBoxShowsOnce) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    const char* text = LoadResourceString(self, 100);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Hello from the table");

    gHook = SetWindowsHookExA(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());
    ASSERT_NE(gHook, nullptr);
    // The call returns only after the hook has answered the box, so the count and the nested
    // result are settled on the next line.
    EXPECT_EQ(LoadResourceString(self, 4242), nullptr);
    EXPECT_EQ(gBoxes, 1);  // the nested call showed no second box
    ASSERT_NE(gNested, nullptr);
    // The nested request was for 4343, yet it gets the message about 4242: while a box is up, a
    // further failure returns the text being shown.
    EXPECT_STREQ(gNested, "Cannot Load string (resource id: 4242)");

    EXPECT_EQ(LoadResourceStringModal(self, 4444), nullptr);
    // A later failure shows a box again, so only requests made under an open box are kept silent.
    EXPECT_EQ(gBoxes, 2);
    const char* modal = LoadResourceStringModal(self, 12087);
    ASSERT_NE(modal, nullptr);
    EXPECT_STREQ(modal, "The file you have selected is not an AntiVirus options file.");
    // The hook is taken off so that dialogs of later tests are neither counted nor answered.
    UnhookWindowsHookEx(gHook);
}

TEST(HelpersWin32, ProgramDirectoryPlatformAndFonts) {
    std::string dir = ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '\\');
    EXPECT_TRUE(Exists(dir + "desktop_common_wine_test.exe"));
    EXPECT_EQ(GetWindowsPlatform(), 2);  // Wine reports an NT 6+ version

    HFONT font = CreateLabelFont(30, 15, 700);
    ASSERT_NE(font, nullptr);
    LOGFONTA lf;
    ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), int(sizeof lf));
    // GetObjectA gives back the face name that was asked for, not the font the system picks when
    // drawing, so this holds whatever fonts are installed.
    EXPECT_STREQ(lf.lfFaceName, "MS Sens Serif");
    EXPECT_EQ(lf.lfHeight, 30);
    EXPECT_EQ(lf.lfWidth, 15);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(lf.lfItalic, 0);
    // The variable is passed by reference and set to null, which makes the second call harmless.
    DeleteGdiObject(font);
    EXPECT_EQ(font, nullptr);
    DeleteGdiObject(font);  // a null variable is left alone

    DEVMODEA mode = {};
    mode.dmPaperSize = DMPAPER_A4;
    mode.dmPrintQuality = 600;
    // A resolution is given, so the scale comes from it: 600 * 0.03928 = 23.6, cut to 23. A4 at
    // 4960 dots would also give 4960 / 210 = 23.6.
    mode.dmYResolution = 600;
    uint16_t x = 0, y = 0;
    GetPageScale(mode, 4960, 7016, &x, &y);
    EXPECT_EQ(x, 23);
    EXPECT_EQ(y, 23);
}

TEST(FileWrappersWin32, HandlesFindsBuffersAndLengths) {
    TempDir dir;
    std::string f = dir / "DATA.BIN";
    HANDLE h = CreateFileReadWrite(f.c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteFileBytes(h, "0123456789", 10), 10);
    EXPECT_EQ(GetFileLength(h), 10);
    EXPECT_EQ(SeekFile(h, 4, FILE_BEGIN), 4);
    char buf[8] = {};
    EXPECT_EQ(ReadFileBytes(h, buf, 3), 3u);
    EXPECT_STREQ(buf, "456");
    // Two before the end of ten bytes is offset 8, so the read of eight that follows gets only the
    // two bytes left and reports 2.
    EXPECT_EQ(SeekHandle(h, -2, FILE_END), 8);
    EXPECT_EQ(ReadHandle(h, buf, 8), 2u);
    EXPECT_NE(CloseFileHandle(h), 0);
    EXPECT_EQ(OpenFileRead((dir / "NONE").c_str()), INVALID_HANDLE_VALUE);
    // This handle shares nothing, so even a second opening for reading fails until it is closed.
    h = OpenFileReadWrite(f.c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenFileRead(f.c_str()), INVALID_HANDLE_VALUE);  // no sharing
    CloseFileHandle(h);

    CreateDirectoryA((dir / "SUB").c_str(), nullptr);
    char name[kFindNameSize];
    unsigned long size = 0;
    HANDLE search;
    // The result tells what kind of entry was found, while name and size are filled through the
    // arguments.
    EXPECT_EQ(FindFirstEntry(name, &search, (dir / "DATA.*").c_str(), &size), kFindFile);
    EXPECT_STREQ(name, "DATA.BIN");
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(FindNextEntry(name, search, &size), kFindNone);
    // The search still has to be closed after it has run out of entries; kFindNone from
    // FindNextEntry does not do that.
    FindCloseEntry(search);
    EXPECT_EQ(FindFirstEntry(name, &search, (dir / "SUB").c_str(), &size), kFindDirectory);
    FindCloseEntry(search);
    EXPECT_EQ(FindFirstEntry(name, &search, (dir / "NOTHING*").c_str(), &size), kFindNone);
    // When nothing matches at the start there is no open search, so no FindCloseEntry follows.
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);

    void* block = AllocBuffer(0xFFFF);
    EXPECT_NE(block, nullptr);
    FreeBuffer(block);
    // Cut to 16 bits, 0x10000 would be 0 and the caller would get a block far too small. The
    // request is refused instead.
    EXPECT_EQ(AllocBuffer(0x10000), nullptr);  // not cut to a 16-bit size
    FreeBuffer(nullptr);

    std::string g = dir / "GROW.BIN";
    int fd = CreateBinaryFile(g.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_write(fd, "ab\ncd", 5), 5);
    // The position is put inside the file so that the check below can show that changing the
    // length restores it.
    _lseek(fd, 1, SEEK_SET);
    EXPECT_EQ(SetHandleLength(fd, 300), 0);
    EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 1);
    // Cutting to 3 drops "cd". The growth that follows must fill with zeros and not bring the old
    // bytes back, which the last check on grown proves.
    EXPECT_EQ(SetHandleLength(fd, 3), 0);
    EXPECT_EQ(_lseek(fd, 0, SEEK_END), 3);
    EXPECT_EQ(SetHandleLength(fd, 300), 0);
    _close(fd);
    std::string grown = ReadAll(g);
    ASSERT_EQ(grown.size(), 300u);
    EXPECT_EQ(grown.substr(0, 3), "ab\n");  // binary: no line-end conversion
    EXPECT_EQ(grown.find_first_not_of('\0', 3), std::string::npos);

    char temp[MAX_PATH];
    // Only a name is made and no file, so the caller has to create it.
    ASSERT_EQ(MakeTempName(temp), 0);
    EXPECT_FALSE(Exists(temp));
}

TEST(OptionsFilesWin32, RoundTripRefusalAndCustomMessage) {
    TempDir dir;
    OptionsRecord current;
    SetDefaultOptions(current, "C:\\ZORV\\", 1);
    current.virusAction = kVirusRemove;
    std::strcpy(current.customMessage, "Stop!");
    std::string opt = dir / "_TEST_.OPT";
    HANDLE h = CreateFileReadWrite(opt.c_str());
    ASSERT_TRUE(WriteOptionsFile(h, current));
    CloseFileHandle(h);
    EXPECT_EQ(ReadAll(opt).size(), kOptionsFileSize);

    OptionsRecord read;
    // The second record starts from other defaults, so the values checked below can only have come
    // from the file.
    SetDefaultOptions(read, "C:\\", 1);
    h = OpenFileRead(opt.c_str());
    EXPECT_EQ(ReadOptionsFile(h, read), OptionsFileStatus::kOk);
    CloseFileHandle(h);
    EXPECT_EQ(read.virusAction, kVirusRemove);
    // The directory was given as "C:\ZORV\" and is stored without the closing backslash.
    EXPECT_STREQ(read.reportDirectory, "C:\\ZORV");

    WriteAll(dir / "NOT.OPT", "MZ this is a program");
    h = OpenFileRead((dir / "NOT.OPT").c_str());
    EXPECT_EQ(ReadOptionsFile(h, read), OptionsFileStatus::kNotOptionsFile);
    CloseFileHandle(h);
    // A refused file leaves the record as it was, so a failed loading does not cost the user the
    // current options.
    EXPECT_EQ(read.virusAction, kVirusRemove);

    std::string d = dir.path() + "\\";
    current.alarm = kAlarmMessage | kAlarmBeep;
    WriteCustomMessageFile(d.c_str(), "TESTAV", current);
    EXPECT_EQ(ReadAll(d + "TESTAV.CST"), "Stop!");
    EXPECT_EQ(current.alarm, kAlarmMessage | kAlarmBeep);
    current.customMessage[0] = 0;
    // An empty message writes an empty file and also clears the message bit in the record, while
    // the beep bit stays. The call therefore changes its argument.
    WriteCustomMessageFile(d.c_str(), "TESTAV", current);
    EXPECT_EQ(ReadAll(d + "TESTAV.CST"), "");
    EXPECT_EQ(current.alarm, kAlarmBeep);

    WriteAll(d + "TESTAV.CST", std::string(800, 'm'));
    ReadCustomMessageFile(d.c_str(), "TESTAV", read);
    // Of 800 characters 699 are kept, with the terminator behind them.
    EXPECT_EQ(std::strlen(read.customMessage), 699u);
    // No file keeps the message the record holds; an empty file empties it.
    ReadCustomMessageFile(d.c_str(), "NOFILE", read);
    EXPECT_EQ(std::strlen(read.customMessage), 699u);
    WriteAll(d + "TESTAV.CST", "");
    ReadCustomMessageFile(d.c_str(), "TESTAV", read);
    EXPECT_EQ(read.customMessage[0], 0);
}

TEST(MonitorControlWin32, PauseAndResumeReachTheStandin) {
    char pipe[64];
    std::snprintf(pipe, sizeof pipe, "\\\\.\\pipe\\TARVIN32-desk-%lu", GetCurrentProcessId());
    // The child process inherits the environment, so the name is set before it starts. The process
    // id in the name keeps runs at the same time apart.
    SetEnvironmentVariableA(kStandinPipeVariable, pipe);
    PauseMonitor();  // no driver: nothing happens
    ResumeMonitor();

    // The path is quoted because the program's directory may contain blanks. CreateProcessA takes
    // the line as a writable buffer, hence the address of its first character below.
    std::string cmd = "\"" + ProgramDir() + "monitor_standin.exe\" serve 60";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    // Without this wait the pause could come before the pipe exists and do nothing, as in the two
    // calls above, and the query would then fail the test.
    ASSERT_TRUE(WaitForMonitorStandin(15000));

    MonitorDriverHandle d;
    ASSERT_TRUE(OpenMonitorDriver(d));
    StandinStatus s;
    PauseMonitor();
    ASSERT_TRUE(StandinQuery(d, s));
    EXPECT_EQ(s.paused, 1u);
    ResumeMonitor();
    ASSERT_TRUE(StandinQuery(d, s));
    EXPECT_EQ(s.paused, 0u);
    EXPECT_EQ(s.pauses, 1u);
    EXPECT_EQ(s.resumes, 1u);
    EXPECT_TRUE(StandinStopServer(d));
    CloseMonitorDriver(d);
    // The stop request ends the server, and waiting for its process keeps it from outliving the
    // test.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
}

}  // namespace
}  // namespace av
