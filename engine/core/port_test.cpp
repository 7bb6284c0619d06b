// The port layer on a temporary tree mapped to drive C:.
#include <gtest/gtest.h>

#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "port.h"
#include "scaneng.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using avtest::SetEnv;

// A temporary tree. Natively it is mapped to drive C: and the tests use DOS
// paths on that drive; on Windows the tree's own path is the DOS path.
class PortTree : public ::testing::Test {
protected:
    // The tree and its Dir\Sub folders exist before drive C: is pointed at them, and the mapping
    // exists before the handle is opened. Both forms of base end in a backslash, so P can build a
    // path by plain concatenation.
    void SetUp() override {
        root = avtest::FreshTempDir("av_port");
        fs::create_directories(root / "Dir" / "Sub");
#if defined(_WIN32)
        base = root.string() + "\\";
#else
        av::PortSetNativeDrive('C', root.c_str(), AV_DRIVE_FIXED);
        base = "C:\\";
#endif
        ASSERT_EQ(_DllAvInitialize(&h), 0);
    }
    // Undoes SetUp in reverse: the handle is closed first, then the mapping is dropped by passing
    // a null root, and only then are the files removed.
    void TearDown() override {
        _DllAvTerminate(h);
#if !defined(_WIN32)
        av::PortSetNativeDrive('C', nullptr, 0);
#endif
        // Some tests leave a file read-only, as DosDateAndTimeRoundTrip does with T.BIN. The
        // owner's permissions are added back because remove_all can fail on such entries on
        // Windows.
        for (auto& p : fs::recursive_directory_iterator(root))
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    // The DOS path of a name in the tree.
    std::string P(const std::string& rel) const { return base + rel; }
    // Goes round the port with the standard library, so file contents set up here do not depend on
    // the calls under test. The stream is a temporary that closes at the end of the statement,
    // which matters because the port may open the file straight after. Names here use forward
    // slashes, while P takes DOS names.
    void Write(const std::string& rel, const std::string& bytes) {
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    // Reads through the standard library too, so a result written by the port is checked
    // independently of the port's own reads. A file that cannot be opened gives an empty string.
    std::string Read(const std::string& rel) {
        std::ifstream f(root / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // The tree's own path on the host system, used for direct access beside the port.
    fs::path root;
    // The DOS prefix of the tree, ending in a backslash.
    std::string base;
    // Opened in SetUp and closed in TearDown; tests borrow it and must not terminate it.
    AvBuffer* h = nullptr;
};

TEST(PortWildcards, DosRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The pairs pin the edges. A star may run across dots, but the pattern must still end where
    // the name ends, so "*.EXE" refuses "prog.exe.bak". A question mark takes exactly one
    // character, so "A?C" refuses "AC". Only "*.*" excuses a missing dot: "*.EXE" refuses "PROG".
    const Case cases[] = {
        {"*.*", "README", true},  // names without a dot
        {"*.*", "A.B.C", true},
        {"*.*", ".", true},
        {"*", "anything.x", true},
        {"*.EXE", "prog.exe", true},  // case-insensitive
        {"*.EXE", "prog.exe.bak", false},
        {"*.EXE", "PROG", false},
        {"?.COM", "A.COM", true},
        {"?.COM", "AB.COM", false},
        {"A?C", "ABC", true},
        {"A?C", "AC", false},
        {"FILE.EXE", "FILE.EXE", true},
        {"FILE.EXE", "FILE.EX", false},
        {"*.D?T", "VIRSIG.DAT", true},
        {"TMP*.$$$", "TMP12.$$$", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(av::PortWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(PortPaths, FileNamePart) {
    EXPECT_STREQ(av::PortFileNamePart(nullptr, "C:\\DIR\\FILE.EXE"), "FILE.EXE");
    // Both slash kinds separate, and the last one of either kind decides.
    EXPECT_STREQ(av::PortFileNamePart(nullptr, "a/b\\c"), "c");
    // The comparison below is of pointers, not text: with no separator the result must be the
    // argument itself, so it points into the caller's string and lives only as long as that does.
    const char* bare = "FILE.EXE";
    EXPECT_EQ(av::PortFileNamePart(nullptr, bare), bare);
    // A path ending in a separator has an empty name part; the directory before it is not returned
    // instead.
    EXPECT_STREQ(av::PortFileNamePart(nullptr, "C:\\DIR\\"), "");
    // With double-byte paths a trail byte 0x5C after a lead byte is no separator.
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    // After "C:\D\" come the byte 0x83, a backslash and NAME. Read byte by byte, the last
    // separator stands just before NAME. Read in double-byte pairs, 0x83 and the backslash form
    // one character, so the last separator is the one after D.
    const char dbcs[] = "C:\\D\\\x83\\NAME";
    EXPECT_STREQ(av::PortFileNamePart(h, dbcs), "NAME");
    // The current option words are copied first so that only the last of the thirteen changes. The
    // different answer for the same path then comes from that word alone.
    AvU16 words[13];
    std::memcpy(words, h->opt.words, sizeof words);
    words[12] = 0x801;
    _DllAvSetFlags(h, words, 13);
    EXPECT_STREQ(av::PortFileNamePart(h, dbcs), "\x83\\NAME");
    // These are edges of the Shift-JIS lead byte ranges, 0x81 to 0x9F and 0xE0 to 0xFC. 0x80 lies
    // just below the first range and 0xA0 just above it, so a comparison off by one shows here.
    EXPECT_TRUE(av::PortIsLeadByte(0x81));
    EXPECT_TRUE(av::PortIsLeadByte(0xFC));
    EXPECT_FALSE(av::PortIsLeadByte(0xA0));
    EXPECT_FALSE(av::PortIsLeadByte(0x80));
    _DllAvTerminate(h);
}

TEST(PortMemory, BlocksAndTheirFigures) {
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    // The handle's own figure is compared with this starting value rather than with zero, since
    // opening the handle may already have counted memory.
    const AvU32 own0 = h->memOwn;
    struct Case {
        AvU32 size;
        int flags;
        bool ok;
        // Not looked at when ok is false, because the loop leaves a refused case early.
        bool global;
    };
    const Case cases[] = {
        {1000, 0, true, false},   // virtual memory
        {70000, 0, true, true},   // too big for virtual memory: global heap
        {1000, 1, true, true},    // global heap first
        {1000, 3, true, true},    // global heap only
        {70000, 2, false, false}, // virtual memory only, too big
        {1000, 2, true, false},
    };
    for (const Case& c : cases) {
        av::MemoryBlock b;
        b.size = c.size;
        EXPECT_EQ(av::AllocMemoryBlock(h, &b, c.flags), c.ok ? 1 : 0) << c.size << "/" << c.flags;
        // A refused allocation must leave the block marked empty, with handle -1 and a null
        // pointer, so there is nothing to free before moving on.
        if (!c.ok) {
            EXPECT_EQ(b.globalHandle, -1);
            EXPECT_EQ(b.pointer, nullptr);
            continue;
        }
        // The handle value tells the two kinds of storage apart: -1 on a successful block means
        // virtual memory, anything else the global heap.
        EXPECT_EQ(b.globalHandle != -1, c.global);
        // Each block is charged to exactly one figure. For 70000 bytes with flags 0, memGlobal
        // becomes 70000 and memOwn stays at own0; for 1000 bytes with flags 0, memGlobal stays 0
        // and memOwn grows by 1000.
        EXPECT_EQ(h->memGlobal, c.global ? c.size : 0u);
        EXPECT_EQ(h->memOwn, own0 + (c.global ? 0u : c.size));
        // Freeing must take back the same amount from the same figure, or the totals would drift
        // from one case to the next.
        EXPECT_EQ(av::FreeMemoryBlock(h, &b), 1);
        EXPECT_EQ(h->memOwn, own0);
        EXPECT_EQ(h->memGlobal, 0u);
        EXPECT_EQ(av::FreeMemoryBlock(h, &b), 0);  // empty now
    }
    _DllAvTerminate(h);
}

TEST(PortMemory, ReadsAndWritesStopAtTheEnd) {
    // Flags 2 and 3 force virtual memory and the global heap in turn, so both kinds of storage
    // meet the same bounds. The null handle shows that blocks can be used without one.
    for (int flags : {2, 3}) {
        av::MemoryBlock b;
        b.size = 10;
        ASSERT_EQ(av::AllocMemoryBlock(nullptr, &b, flags), 1);
        const AvU8 in[4] = {1, 2, 3, 4};
        // Offset 8 in a block of 10 leaves room for two bytes, so only 1 and 2 are stored. The
        // call still reports success, which means a caller cannot learn from the result that data
        // was cut.
        EXPECT_EQ(av::WriteMemoryBlock(nullptr, &b, 8, in, 4), 1);  // cut to 2 bytes
        // Filled with 9 so that bytes the read leaves alone can be told from bytes it copied.
        AvU8 out[4] = {9, 9, 9, 9};
        EXPECT_EQ(av::ReadMemoryBlock(nullptr, &b, out, 8, 4), 1);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], 2);
        EXPECT_EQ(out[2], 9);  // nothing past the end
        // An offset equal to the size counts as outside the block: the call fails rather than
        // succeeding with zero bytes.
        EXPECT_EQ(av::ReadMemoryBlock(nullptr, &b, out, 10, 1), 0);
        EXPECT_EQ(av::WriteMemoryBlock(nullptr, &b, 10, in, 1), 0);
        av::FreeMemoryBlock(nullptr, &b);
        // A freed block refuses even offset 0.
        EXPECT_EQ(av::ReadMemoryBlock(nullptr, &b, out, 0, 1), 0);
    }
}

TEST_F(PortTree, ShareModes) {
    Write("Dir/A.BIN", "hello");
    // The file was made as Dir/A.BIN and is opened here as DIR\A.BIN and below as a.bin. Path
    // lookup must ignore case in folders and file names, even on a host file system that does not.
    AvFileHandle r1 = av::PortOpenFileRead(P("DIR\\A.BIN").c_str());  // others may read
    ASSERT_NE(r1, AV_NO_FILE);
    AvFileHandle r2 = av::PortOpenFileRead(P("Dir\\a.bin").c_str());
    EXPECT_NE(r2, AV_NO_FILE);  // readers share
    // A writer is refused while readers deny writing.
    EXPECT_EQ(av::PortOpenForRepair(P("Dir\\A.BIN").c_str()), AV_NO_FILE);
    EXPECT_EQ(av::PortOpenFileAlways(P("Dir\\A.BIN").c_str()), AV_NO_FILE);
    av::PortCloseFile(r1);
    av::PortCloseFile(r2);
    // This can succeed only because both readers are closed; one left open would still deny the
    // write access asked for here.
    AvFileHandle w = av::PortOpenForRepair(P("Dir\\A.BIN").c_str());  // shares reading and writing
    ASSERT_NE(w, AV_NO_FILE);
    // A reader that denies writing cannot join a writer.
    EXPECT_EQ(av::PortOpenFileRead(P("Dir\\A.BIN").c_str()), AV_NO_FILE);
    AvFileHandle w2 = av::PortOpenFileAlways(P("Dir\\A.BIN").c_str());
    EXPECT_NE(w2, AV_NO_FILE);
    av::PortCloseFile(w2);
    av::PortCloseFile(w);
    // Once both writers are closed no trace of them may remain, or a reader that denies writing
    // would be refused for good.
    AvFileHandle again = av::PortOpenFileRead(P("Dir\\A.BIN").c_str());
    EXPECT_NE(again, AV_NO_FILE);
    av::PortCloseFile(again);
}

// Every pair of the port's opens: the second succeeds exactly when neither
// handle denies an access the other has, as the system's share modes say.
TEST_F(PortTree, ShareModesOfEveryPairOfOpens) {
    Write("Dir/B.BIN", "hello");
    struct Open {
        const char* name;
        // The port functions share this signature, so the loops below can call any of them through
        // the table.
        AvFileHandle (*open)(const char*);
        bool write, shareWrite;  // every open reads and shares reading
    };
    // "read" denies writing to others, "repair" and "always" write and let others write, and
    // "existing read-write" writes but denies it to others.
    const Open opens[] = {
        {"read", av::PortOpenFileRead, false, false},
        {"repair", av::PortOpenForRepair, true, true},
        {"always", av::PortOpenFileAlways, true, true},
        {"existing read-write", av::PortOpenExistingReadWrite, true, false},
    };
    const std::string path = P("Dir\\B.BIN");
    for (const Open& a : opens) {
        for (const Open& b : opens) {
            // Both handles are closed at the end of each round, so this open starts on an unheld
            // file. Its success also shows that the previous round released everything.
            AvFileHandle first = a.open(path.c_str());
            ASSERT_NE(first, AV_NO_FILE) << a.name;
            // An access clashes when one side writes and the other does not share writing,
            // whichever came first. Read then repair: b writes and a does not share it, so the
            // second open fails. Repair then always: both write and both share, so it succeeds.
            // Existing read-write refuses even a second open of its own kind.
            const bool compatible = !(a.write && !b.shareWrite) && !(b.write && !a.shareWrite);
            AvFileHandle second = b.open(path.c_str());
            EXPECT_EQ(second != AV_NO_FILE, compatible) << a.name << " then " << b.name;
            if (second != AV_NO_FILE) av::PortCloseFile(second);
            av::PortCloseFile(first);
        }
    }
    // Many handles that share writing, then a reader that denies it.
    std::vector<AvFileHandle> writers;
    // Several handles on one file show that the share state is kept per open handle: closing some
    // must not release the file while another is still open.
    for (int i = 0; i < 5; ++i) {
        writers.push_back(av::PortOpenForRepair(path.c_str()));
        ASSERT_NE(writers.back(), AV_NO_FILE) << i;
    }
    EXPECT_EQ(av::PortOpenFileRead(path.c_str()), AV_NO_FILE);
    // Closes all but the last writer; that one alone must keep the reader out.
    for (size_t i = 0; i + 1 < writers.size(); ++i) av::PortCloseFile(writers[i]);
    EXPECT_EQ(av::PortOpenFileRead(path.c_str()), AV_NO_FILE);  // one is left
    av::PortCloseFile(writers.back());
    AvFileHandle r = av::PortOpenFileRead(path.c_str());
    EXPECT_NE(r, AV_NO_FILE);
    av::PortCloseFile(r);
}

#if !defined(_WIN32)
// Natively the share modes hold between processes too.
TEST_F(PortTree, ShareModesHoldBetweenProcesses) {
    Write("Dir/C.BIN", "hello");
    const std::string path = P("Dir\\C.BIN");
    // Two pipes set the order between the processes: ready tells the parent that the child has
    // tried its open, and done keeps the child and its handle alive until the parent has finished
    // its checks.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves the file open on purpose and sends only one letter, since the test's
        // expectations are evaluated in the parent.
        AvFileHandle r = av::PortOpenFileRead(path.c_str());
        char c = r != AV_NO_FILE ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        // Ends the child without running exit handlers or returning into the test framework. A
        // normal return would go on to TearDown and delete the tree the parent is still using.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has reported, so the opens below meet a handle that is already held.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(av::PortOpenForRepair(path.c_str()), AV_NO_FILE);  // the child reads, denying writes
    AvFileHandle r = av::PortOpenFileRead(path.c_str());
    EXPECT_NE(r, AV_NO_FILE);
    av::PortCloseFile(r);
    (void)!write(done[1], "x", 1);
    int status = 0;
    // The child's handle goes away when its process ends, so the parent waits for that end.
    // Opening for repair without the wait would race with the exit.
    waitpid(child, &status, 0);
    AvFileHandle w = av::PortOpenForRepair(path.c_str());
    EXPECT_NE(w, AV_NO_FILE);
    av::PortCloseFile(w);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}
#endif

TEST_F(PortTree, ReadOnlyAttributeHoldsEvenForRoot) {
    Write("RO.TXT", "data");
    // Root passes over permission bits on POSIX systems, so a plain open or delete would succeed
    // there. The port has to check the attribute itself for the refusals below to hold.
    ASSERT_EQ(av::PortSetReadOnly(P("RO.TXT").c_str(), true), 0);
    EXPECT_EQ(av::PortIsReadOnly(P("RO.TXT").c_str()), 1);
    EXPECT_EQ(av::PortNeedsWriteAccess(P("RO.TXT").c_str()), 1);
    EXPECT_EQ(av::PortOpenFileAlways(P("RO.TXT").c_str()), AV_NO_FILE);
    EXPECT_EQ(av::PortDeleteFile(P("RO.TXT").c_str()), -1);
    // The attribute blocks writing and deleting, not reading.
    AvFileHandle r = av::PortOpenFileRead(P("RO.TXT").c_str());
    EXPECT_NE(r, AV_NO_FILE);
    av::PortCloseFile(r);
    // Opening for repair clears the attribute first.
    AvFileHandle w = av::PortOpenForRepair(P("RO.TXT").c_str());
    ASSERT_NE(w, AV_NO_FILE);
    EXPECT_EQ(av::PortIsReadOnly(P("RO.TXT").c_str()), 0);
    av::PortCloseFile(w);
    EXPECT_EQ(av::PortNeedsWriteAccess(P("RO.TXT").c_str()), 0);
}

TEST_F(PortTree, DosDateAndTimeRoundTrip) {
    Write("T.BIN", "x");
    // Times are set through an open handle, and opening for repair gives one with write access.
    AvFileHandle h1 = av::PortOpenForRepair(P("T.BIN").c_str());
    ASSERT_NE(h1, AV_NO_FILE);
    // 15 June 2001, 13:45:30
    const AvU32 saved[2] = {AvU32(((2001 - 1980) << 9) | (6 << 5) | 15), AvU32((13 << 11) | (45 << 5) | 15)};
    EXPECT_EQ(av::PortRestoreFileDateTime(h1, saved, P("T.BIN").c_str(), true), 0);
    AvU32 got[2] = {};
    EXPECT_EQ(av::PortGetFileDateTime(h1, got), 0);
    EXPECT_EQ(got[0], saved[0]);
    EXPECT_EQ(got[1], saved[1]);
    av::PortCloseFile(h1);
    // The last argument of the restoring call was true, which sets the read-only attribute
    // together with the times.
    EXPECT_EQ(av::PortIsReadOnly(P("T.BIN").c_str()), 1);
    // Without an open handle the call returns this error value, not 0.
    EXPECT_EQ(av::PortRestoreFileDateTime(AV_NO_FILE, saved, P("T.BIN").c_str(), false), 0x8000);
}

TEST_F(PortTree, FilesReadWriteSeekTruncate) {
    AvFileHandle f = av::PortOpenFileAlways(P("Dir\\NEW.BIN").c_str());
    ASSERT_NE(f, AV_NO_FILE);
    EXPECT_EQ(av::PortWriteFile(f, "0123456789", 10), 10u);
    EXPECT_EQ(av::PortGetFileSize(f), 10);
    // The result is the new position from the start: ten bytes less three is 7.
    EXPECT_EQ(av::PortSeekFile(f, -3, av::kSeekEnd), 7);
    char b[8] = {};
    // Eight bytes are asked for and three are left. The buffer started as zeros, so the string
    // comparison below finds its end.
    EXPECT_EQ(av::PortReadFile(f, b, 8), 3u);
    EXPECT_STREQ(b, "789");
    // At the end of the file the count is 0, which is how a reader knows to stop.
    EXPECT_EQ(av::PortReadFile(f, b, 8), 0u);
    // A read at a position: the bytes there, short at the end, none past it.
    EXPECT_EQ(av::PortReadFileAt(f, b, 4, 2), 4);
    EXPECT_EQ(std::string(b, 4), "2345");
    EXPECT_EQ(av::PortReadFileAt(f, b, 8, 8), 2);
    EXPECT_EQ(std::string(b, 2), "89");
    // Starting at or past the end gives 0, while a negative position or a missing handle gives -1,
    // so callers can tell the end of the file from a failure.
    EXPECT_EQ(av::PortReadFileAt(f, b, 8, 10), 0);
    EXPECT_EQ(av::PortReadFileAt(f, b, 8, 100), 0);
    EXPECT_EQ(av::PortReadFileAt(f, b, 8, -1), -1);
    EXPECT_EQ(av::PortReadFileAt(AV_NO_FILE, b, 8, 0), -1);
    EXPECT_EQ(av::PortTruncateFile(f, 4), 0);
    EXPECT_EQ(av::PortGetFileSize(f), 4);
    EXPECT_EQ(av::PortCloseFile(f), 0);
    EXPECT_EQ(Read("Dir/NEW.BIN"), "0123");
    EXPECT_EQ(av::PortCloseFile(AV_NO_FILE), -1);
    EXPECT_EQ(av::PortOpenFileRead(P("Dir\\MISSING").c_str()), AV_NO_FILE);
    // The sized open gives the size of the file as opened.
    Write("Dir/SIZED.BIN", std::string(1234, 's'));
    int64_t size = 0;
    f = av::PortOpenFileReadSized(P("Dir\\SIZED.BIN").c_str(), &size);
    ASSERT_NE(f, AV_NO_FILE);
    EXPECT_EQ(size, 1234);
    av::PortCloseFile(f);
    // A failed open overwrites the size with -1, so the 1234 from the call before cannot be
    // mistaken for this file's size.
    EXPECT_EQ(av::PortOpenFileReadSized(P("Dir\\MISSING").c_str(), &size), AV_NO_FILE);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(av::PortOpenFileAlways(nullptr), AV_NO_FILE);
    EXPECT_EQ(av::PortOpenFileRead("Q:\\UNMAPPED"), AV_NO_FILE);
    // Rename never replaces; replace does.
    Write("A1", "a");
    Write("A2", "b");
    // The refused rename must leave both files in place, since the replace below still needs A1 as
    // its source.
    EXPECT_EQ(av::PortRenameFile(P("A1").c_str(), P("A2").c_str()), -1);
    EXPECT_EQ(av::PortReplaceFile(P("A1").c_str(), P("A2").c_str()), 0);
    EXPECT_EQ(Read("A2"), "a");
    EXPECT_FALSE(fs::exists(root / "A1"));
}

TEST_F(PortTree, SearchesListDotsAndMatchDosPatterns) {
    Write("Dir/README", "1234");
    Write("Dir/PROG.EXE", "12");
    Write("Dir/prog.com", "1");
    std::set<std::string> names;
    // Carries the search from one call to the next: the same record goes to the first, next and
    // close calls.
    AvU8 rec[272] = {};
    char name[260];
    AvU32 size = 0;
    // The result is the kind of entry: 0 when there is none, 2 for a directory, and another
    // nonzero value for a file.
    int kind = av::PortFindFirst(h, name, sizeof name, rec, P("Dir\\*.*").c_str(), &size);
    int dirs = 0;
    while (kind) {
        names.insert(name);
        if (kind == 2) ++dirs;
        if (std::string(name) == "README") {
            EXPECT_EQ(size, 4u);
            // Size and name are also stored inside the record at fixed offsets, and must agree
            // with the values handed out separately.
            EXPECT_EQ(av::ReadU32LE(rec + av::kFindSizeOffset), 4u);
            EXPECT_STREQ(reinterpret_cast<char*>(rec + av::kFindNameOffset), "README");
        }
        kind = av::PortFindNext(h, name, sizeof name, rec, &size);
    }
    av::PortFindClose(h, rec);
    // A set is used because the order of a listing is not fixed. Names come back as spelled on
    // disk, so prog.com stays in lower case.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "PROG.EXE", "README", "Sub", "prog.com"}));
    // The two dot entries and Sub.
    EXPECT_EQ(dirs, 3);

    // Without a size wanted: the same names and kinds.
    std::set<std::string> kinds, kindsWithSizes;
    // A null size pointer must change nothing but the size, so names are joined with their kinds
    // and compared with a second run that does ask for sizes.
    for (kind = av::PortFindFirst(h, name, sizeof name, rec, P("Dir\\*.*").c_str(), nullptr); kind;
         kind = av::PortFindNext(h, name, sizeof name, rec, nullptr))
        kinds.insert(std::string(name) + ":" + std::to_string(kind));
    av::PortFindClose(h, rec);
    for (kind = av::PortFindFirst(h, name, sizeof name, rec, P("Dir\\*.*").c_str(), &size); kind;
         kind = av::PortFindNext(h, name, sizeof name, rec, &size))
        kindsWithSizes.insert(std::string(name) + ":" + std::to_string(kind));
    av::PortFindClose(h, rec);
    EXPECT_EQ(kinds, kindsWithSizes);

    names.clear();
    // The folder is given in another case than on disk. prog.com must drop out, and so must Sub
    // and the dot entries.
    for (kind = av::PortFindFirst(h, name, sizeof name, rec, P("DIR\\*.EXE").c_str(), &size); kind;
         kind = av::PortFindNext(h, name, sizeof name, rec, &size))
        names.insert(name);
    av::PortFindClose(h, rec);
    EXPECT_EQ(names, std::set<std::string>{"PROG.EXE"});

#if !defined(_WIN32)
    // A drive's root has no dot entries.
    names.clear();
    for (kind = av::PortFindFirst(h, name, sizeof name, rec, P("*.*").c_str(), &size); kind;
         kind = av::PortFindNext(h, name, sizeof name, rec, &size))
        names.insert(name);
    av::PortFindClose(h, rec);
    EXPECT_EQ(names, std::set<std::string>{"Dir"});

#endif
    // Nothing matching is an empty result; a directory that is not there
    // cannot be read.
    bool unreadable = true;
    EXPECT_EQ(av::PortFindFirst(h, name, sizeof name, rec, P("Dir\\*.ZZZ").c_str(), &size, &unreadable), 0);
    EXPECT_FALSE(unreadable);
    // Asking for more after an empty search ends quietly with 0.
    EXPECT_EQ(av::PortFindNext(h, name, sizeof name, rec, &size), 0);
    EXPECT_EQ(av::PortFindFirst(h, name, sizeof name, rec, P("Gone\\*.*").c_str(), &size, &unreadable), 0);
    EXPECT_TRUE(unreadable);
}

// A folder whose name ends in a dot or a space is its own folder, never its
// twin without them, in every call: opens, listings, attributes, times,
// renames, deletes and identities (the system's path normalisation drops
// those dots and spaces).
TEST_F(PortTree, NamesEndingInADotOrASpaceAreNotTheirTwins) {
    auto makeDirectory = [&](const std::string& rel) {
#if defined(_WIN32)
        const std::wstring full = L"\\\\?\\" + (root / "").wstring() + std::wstring(rel.begin(), rel.end());
        ASSERT_TRUE(CreateDirectoryW(full.c_str(), nullptr)) << rel;
#else
        fs::create_directories(root / rel);
#endif
    };
    // Creates each file exclusively, so a path that wrongly led to the twin would fail on the
    // existing name instead of overwriting it.
    auto put = [&](const std::string& rel, const std::string& bytes) {
        const AvFileHandle f = av::PortCreateNewFile(P(rel).c_str());
        ASSERT_NE(f, AV_NO_FILE) << rel;
        EXPECT_EQ(av::PortWriteFile(f, bytes.data(), AvU32(bytes.size())), bytes.size());
        av::PortCloseFile(f);
    };
    // A failed open becomes the text "(none)", so the comparison prints what went wrong and the
    // test goes on. The buffer is ample for the few bytes that put writes.
    auto read = [&](const std::string& rel) {
        const AvFileHandle f = av::PortOpenFileRead(P(rel).c_str());
        if (f == AV_NO_FILE) return std::string("(none)");
        char buf[64];
        const AvU32 n = av::PortReadFile(f, buf, sizeof buf);
        av::PortCloseFile(f);
        return std::string(buf, n);
    };
    for (const std::string twin : {"D", "S"}) {
        // Gives the pairs "D" with "D." and "S" with "S ", one for each kind of ending.
        const std::string odd = twin == "D" ? "D." : "S ";
        SCOPED_TRACE("\"" + odd + "\"");
        makeDirectory(twin);
        makeDirectory(odd);
        put(twin + "\\F.TXT", "twin");
        // The same file name with other contents in each folder: reading it back tells which
        // folder a path really reached.
        put(odd + "\\F.TXT", "odd");
        put(odd + "\\ONLY.TXT", "only");
        EXPECT_EQ(read(odd + "\\F.TXT"), "odd");
        EXPECT_EQ(read(twin + "\\F.TXT"), "twin");
        // This file exists in the odd folder alone, so finding it here would mean the two had been
        // merged.
        EXPECT_EQ(av::PortFileExists(P(twin + "\\ONLY.TXT").c_str()), 0);
        // Resolved here, not by the system: "." and "..", and a path from
        // the current directory.
        EXPECT_EQ(read(odd + "\\.\\..\\" + odd + "\\F.TXT"), "odd");
        // The current directory belongs to the whole process. It is put back below, and the check
        // in between is one that does not leave the test early, so later tests are not left inside
        // the tree.
        const fs::path current = fs::current_path();
        fs::current_path(root);
        const AvFileHandle relative = av::PortOpenFileRead((odd + "\\ONLY.TXT").c_str());
        EXPECT_NE(relative, AV_NO_FILE);
        av::PortCloseFile(relative);
        fs::current_path(current);
        // Listings.
        std::set<std::string> names;
        AvU8 rec[272] = {};
        char name[260];
        for (int kind = av::PortFindFirst(h, name, sizeof name, rec, P(odd + "\\*.*").c_str(), nullptr); kind;
             kind = av::PortFindNext(h, name, sizeof name, rec, nullptr))
            names.insert(name);
        av::PortFindClose(h, rec);
        EXPECT_EQ(names, (std::set<std::string>{".", "..", "F.TXT", "ONLY.TXT"}));
        // Identities.
        av::PortDirectoryId a, b;
        EXPECT_TRUE(av::PortDirectoryIdentity(P(odd).c_str(), &a));
        EXPECT_TRUE(av::PortDirectoryIdentity(P(twin + "\\").c_str(), &b));
        EXPECT_FALSE(av::PortSameDirectory(a, b));
        EXPECT_TRUE(av::PortDirectoryIdentity(P(odd + "\\").c_str(), &b));
        EXPECT_TRUE(av::PortSameDirectory(a, b));
        // Attributes and times.
        AvFileHandle f = av::PortOpenForRepair(P(odd + "\\F.TXT").c_str());
        ASSERT_NE(f, AV_NO_FILE);
        const AvU32 saved[2] = {(20u << 9) | (3u << 5) | 4u, (5u << 11) | (6u << 5)};  // 2000-03-04 05:06
        // Works on the handle and on the path. The read-only flag must land on the odd folder's
        // file, and the twin's file of the same name must stay writable.
        EXPECT_EQ(av::PortRestoreFileDateTime(f, saved, P(odd + "\\F.TXT").c_str(), true), 0);
        AvU32 got[2] = {};
        EXPECT_EQ(av::PortGetFileDateTime(f, got), 0);
        EXPECT_EQ(got[0], saved[0]);
        av::PortCloseFile(f);
        EXPECT_EQ(av::PortIsReadOnly(P(odd + "\\F.TXT").c_str()), 1);
        EXPECT_EQ(av::PortIsReadOnly(P(twin + "\\F.TXT").c_str()), 0);
        EXPECT_EQ(av::PortNeedsWriteAccess(P(twin + "\\F.TXT").c_str()), 0);
        // The port refuses to delete a read-only file, so the flag is cleared before this file is
        // renamed and replaced.
        EXPECT_EQ(av::PortMakeWritable(P(odd + "\\F.TXT").c_str()), 0);
        // Renames, replaces and deletes.
        EXPECT_EQ(av::PortRenameFile(P(odd + "\\F.TXT").c_str(), P(odd + "\\G.TXT").c_str()), 0);
        EXPECT_EQ(read(twin + "\\F.TXT"), "twin");
        EXPECT_EQ(read(odd + "\\G.TXT"), "odd");
        // Moves ONLY.TXT over G.TXT, so one file is left in the odd folder, holding "only".
        EXPECT_EQ(av::PortReplaceFile(P(odd + "\\ONLY.TXT").c_str(), P(odd + "\\G.TXT").c_str()), 0);
        EXPECT_EQ(read(odd + "\\G.TXT"), "only");
        EXPECT_EQ(av::PortDeleteFile(P(odd + "\\G.TXT").c_str()), 0);
        EXPECT_EQ(av::PortFileExists(P(odd + "\\G.TXT").c_str()), 0);
        EXPECT_EQ(read(twin + "\\F.TXT"), "twin");
        // Temporary files.
        char temp[300];
        const AvFileHandle t = av::PortCreateTempFile(P(odd).c_str(), temp, sizeof temp);
        ASSERT_NE(t, AV_NO_FILE);
        av::PortCloseFile(t);
        // The match must begin right after the drive prefix, at position 3 when the base is "C:\".
        // This shows that the temporary file's path kept the dot or space.
        EXPECT_EQ(std::string(temp).find(odd + "\\TMP"), P("").size());
        EXPECT_EQ(av::PortFileExists(temp), 1);
        EXPECT_EQ(av::PortDeleteFile(temp), 0);
        // Emptied through the port, the folder goes (the library's own
        // removal would take it for its twin).
        for (const char* left : {"\\F.TXT", "\\G.TXT", "\\ONLY.TXT"}) av::PortDeleteFile(P(odd + left).c_str());
#if defined(_WIN32)
        EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + (root / "").wstring() + std::wstring(odd.begin(), odd.end())).c_str()));
#else
        fs::remove(root / odd);
#endif
    }
}

// The walk's filter on find records: directories that are name surrogates
// (junctions, symbolic links, mount points) lead elsewhere and are not
// listed; placeholders and plain entries are.
TEST(PortSearch, NameSurrogateDirectoriesAreNotListed) {
    // The Windows attribute bits for a directory, a reparse point and the archive flag of an
    // ordinary file.
    constexpr AvU32 kDir = 0x10, kReparse = 0x400, kFile = 0x20;
    struct Case {
        // The tag has meaning only with the reparse bit. Name surrogates carry bit 0x20000000 in
        // it: 0xA0000003 and 0xA000000C have that bit, while 0x9000001A and 0x80000013 do not. So
        // the first two hide a directory and the others leave it listed.
        AvU32 attributes, tag;
        bool listed;
    } cases[] = {
        {kDir, 0, true},
        {kDir | kReparse, 0xA0000003, false},  // mount point or junction
        {kDir | kReparse, 0xA000000C, false},  // symbolic link
        {kDir | kReparse, 0x9000001A, true},   // cloud files placeholder
        {kDir | kReparse, 0x80000013, true},   // deduplicated
        {kFile | kReparse, 0xA000000C, true},  // a link to a file is scanned as the file
        {kFile, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(av::PortWalkTakesEntry(c.attributes, c.tag), c.listed) << std::hex << c.attributes << " " << c.tag;
}

TEST_F(PortTree, TempNamesAreDosPathsAndCreatedExclusively) {
    const char* old = std::getenv("TEMP");
    // Copied at once, because the pointer from getenv may no longer be valid after the variable is
    // changed.
    std::string saved = old ? old : "";
    fs::create_directories(root / "Tmp");
    // TEMP is given as a host path, yet the name made from it must come back as a DOS path under
    // the tree, here starting with Tmp\TMP after the base.
    SetEnv("TEMP", (root / "Tmp").string().c_str());
    char name[260];
    ASSERT_EQ(av::PortMakeTempFileName(name), 0);
    std::string n(name);
    EXPECT_EQ(n.rfind(P("Tmp\\TMP").c_str(), 0), 0u) << n;
    EXPECT_EQ(n.substr(n.size() - 4), ".$$$");
    // The exclusive create skips names that exist.
    char made[260];
    AvFileHandle f = av::PortCreateTempFile(nullptr, made, sizeof made);
    ASSERT_NE(f, AV_NO_FILE);
    av::PortCloseFile(f);
    EXPECT_NE(std::string(made), n);
    EXPECT_EQ(av::PortCreateNewFile(made), AV_NO_FILE);  // exists now
    // With TEMP taken away the name has no folder in front.
    SetEnv("TEMP", nullptr);
    ASSERT_EQ(av::PortMakeTempFileName(name), 0);
    EXPECT_EQ(std::string(name).rfind("TMP", 0), 0u);  // bare name
    // TEMP is shared by the whole process, so a value that was there before is put back. If there
    // was none, it stays unset.
    if (old) SetEnv("TEMP", saved.c_str());
}

#if !defined(_WIN32)
TEST_F(PortTree, DriveTypes) {
    // Both letters lead to the same tree, so the differing answers come from the type given with
    // each mapping and not from the disk beneath.
    av::PortSetNativeDrive('D', root.c_str(), AV_DRIVE_CDROM);
    EXPECT_EQ(av::PortDriveType(h, 'C', AV_NO_FILE), AV_DRIVE_FIXED);
    EXPECT_EQ(av::PortDriveType(h, 'D', AV_NO_FILE), AV_DRIVE_CDROM);
    // Asking with a file handle in place of AV_NO_FILE gives -1, even for a mapped letter.
    EXPECT_EQ(av::PortDriveType(h, 'C', AvFileHandle(5)), -1);
    EXPECT_EQ(av::PortDriveType(h, 'R', AV_NO_FILE), AV_DRIVE_OTHER);
    // TearDown drops only drive C:, so the test removes its own mapping.
    av::PortSetNativeDrive('D', nullptr, 0);
}

#endif

TEST_F(PortTree, TodayOverride) {
    // A month is coded as year * 16 + month, so March 2005 is 32083 and later months compare
    // greater.
    h->todayOverride = 2005 * 16 + 3;
    EXPECT_EQ(av::PortToday(h), 2005 * 16 + 3);
    // Zero means no override, and the real date is used. The bound 2024 * 16 = 32384 lies above
    // the 32083 set before, so an override that lingered would fail here.
    h->todayOverride = 0;
    EXPECT_GE(av::PortToday(h), 2024 * 16);
}

// What makes two directory identities one directory: numbers where both
// are known; without a volume number, the resolved path (and the file
// index beside it: Wine drops a name's final dot from the path), or the
// file index with the same times; never a file index alone.
TEST(PortDirectoryIds, WhatMakesTwoIdentitiesOneDirectory) {
    // Sets only the fields that the cases vary and leaves the others at their defaults. Zero or an
    // empty path stands for a value that is not known.
    auto id = [](uint64_t volume, uint64_t index, const char* resolved, uint64_t stamp) {
        av::PortDirectoryId d;
        d.volume = volume;
        d.fileLow = index;
        d.resolved = resolved;
        d.stamp = stamp;
        return d;
    };
    struct Case {
        const char* what;
        av::PortDirectoryId a, b;
        bool same;
    };
    // With a volume number the paths do not matter: 7/5 with paths X and Y is one directory.
    // Without one, index 5 under path X matches despite stamps 1 and 2, but under paths X and Y it
    // needs equal stamps, 9 and 9. A stamp of 0 on both sides does not count as equal times, so
    // two unread identities never match.
    const Case cases[] = {
        {"numbers known, equal", id(7, 5, "X", 0), id(7, 5, "Y", 0), true},
        {"numbers known, other index", id(7, 5, "X", 0), id(7, 6, "X", 0), false},
        {"serial 0, one path, one index", id(0, 5, "X", 1), id(0, 5, "X", 2), true},
        {"serial 0, one path, other index (dotted twin)", id(0, 5, "X", 1), id(0, 6, "X", 1), false},
        {"one path, no index", id(0, 0, "X", 0), id(0, 0, "X", 0), true},
        {"serial 0, other path, one index, same times (bound)", id(0, 5, "X", 9), id(0, 5, "Y", 9), true},
        {"serial 0, other path, one index, other times", id(0, 5, "X", 9), id(0, 5, "Y", 8), false},
        {"serial 0, one index only", id(0, 5, "", 0), id(0, 5, "", 0), false},
        {"nothing read", id(0, 0, "", 0), id(0, 0, "", 0), false},
    };
    // Each pair is tried both ways round, since the answer must not depend on which identity comes
    // first.
    for (const Case& c : cases) {
        EXPECT_EQ(av::PortSameDirectory(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(av::PortSameDirectory(c.b, c.a), c.same) << c.what;
    }
}

}  // namespace
