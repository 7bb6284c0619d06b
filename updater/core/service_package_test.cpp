/*
 * Drives the package unpacker with packages built byte by byte and a program directory held in
 * memory. Package() turns a list of entries into bytes, BytesInput feeds them to the unpacker, and
 * MemoryDirectory takes its file operations and its progress reports, logging most operations in
 * order so that tests can compare the sequence as well as the files left behind. Short text files
 * stand in for programs and data: a first byte of 'S' passes the publisher check. The interruption
 * test also hands the same directory to the start-up code through StartFiles, to see a half-made
 * placing repaired.
 */
#include "service_package.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "downloads.h"
#include "placing.h"

namespace {

using ByteVec = std::vector<uint8_t>;

// One entry as the tests describe it; Package() lays it out. In `actions`, 0x80 asks for the file
// to be run and 0x40 for it to be moved from the first name to the second. The defaults give an
// entry that is extracted and nothing more: flag 0x02 set and the skip byte zero.
struct Entry {
    std::string first, second;
    ByteVec data;
    uint8_t actions = 0;
    uint8_t flags = 0x02;
    uint8_t skip = 0;
    // Added to the true length, so 10 claims ten bytes more than the entry has, and -1 with no
    // data gives 25, one less than the two names take.
    int lengthDelta = 0;  // to make L lie
};

// Writes a name as a fixed field of 13 bytes padded with zeros. A name of up to 12 characters
// therefore ends in a zero; one of 13 or more is cut and has none.
void PutName(ByteVec& out, const std::string& name) {
    ByteVec field(13, 0);
    for (size_t i = 0; i < name.size() && i < 13; ++i) field[i] = uint8_t(name[i]);
    out.insert(out.end(), field.begin(), field.end());
}

// Layout: a header of 10 bytes with the entry count in its third byte, then the entries, then the
// closing 'X'. The count is a single byte, so a list of more than 255 entries would be counted
// wrongly. Without `trailer` the package ends right after the last body.
ByteVec Package(const std::vector<Entry>& entries, bool trailer = true) {
    ByteVec out = {'K', 'P', uint8_t(entries.size()), 0, 0, 0, 0, 0, 0, 0};
    for (const Entry& e : entries) {
        // The length covers the two names (2 * 13 = 26) and the data, but not the eight bytes
        // before the names. A body of 40 bytes gives 66, and an empty file gives 26.
        const uint32_t length = uint32_t(26 + e.data.size() + e.lengthDelta);
        // The length is stored lowest byte first: 1326 (0x52E) becomes 2E 05 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(length >> (8 * i)));
        out.push_back('X');
        out.push_back(e.actions);
        out.push_back(e.flags);
        out.push_back(e.skip);
        PutName(out, e.first);
        PutName(out, e.second);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    if (trailer) out.push_back('X');
    return out;
}

// Serves the package from its own copy of the bytes, so one package can be unpacked many times.
// Each reader starts at the beginning and cannot be rewound.
class BytesInput : public updater::PackageInput {
public:
    explicit BytesInput(ByteVec bytes) : bytes_(std::move(bytes)) {}
    // Fills the buffer as far as the bytes last. A count below `size` is the only sign of the end;
    // after it, further reads return 0.
    size_t Read(uint8_t* buffer, size_t size) override {
        size_t n = 0;
        while (n < size && at_ < bytes_.size()) buffer[n++] = bytes_[at_++];
        return n;
    }

private:
    ByteVec bytes_;
    size_t at_ = 0;
};

// The program directory in memory; records what happened in order.
class MemoryDirectory : public updater::PackageTarget, public updater::PackageProgress {
public:
    std::map<std::string, ByteVec> files;
    std::vector<std::string> log;
    // Makes every WriteTemp fail, while creating the file still succeeds. An empty staged file
    // thus exists when the failure comes, and the unpacker has to remove it.
    bool failWrite = false;
    std::vector<std::string> busy;  // in use: moves from and onto these names fail
    bool acceptData = true;         // what the trial load of a data file says
    std::vector<std::string> statuses;
    std::vector<std::string> currentFiles;
    std::vector<int> percents;
    uint32_t lastTotal = 0;

    // Starts the staged file over from empty and remembers its name, since WriteTemp is given only
    // the bytes. One file is written at a time: a second CreateTemp redirects all later writes.
    bool CreateTemp(const char* name) override {
        temp_ = name;
        files[temp_].clear();
        log.push_back(std::string("create ") + name);
        return true;
    }
    bool WriteTemp(const uint8_t* data, size_t size) override {
        if (failWrite) return false;
        ByteVec& f = files[temp_];
        f.insert(f.end(), data, data + size);
        return true;
    }
    bool CloseTemp() override { return true; }
    bool Exists(const char* name) override { return files.count(name) != 0; }
    // The attempt is logged before it can fail, so the log also shows refused moves. A move
    // replaces whatever the target held, as a rename with overwrite does, and counts as a step
    // only once it is complete.
    bool Replace(const char* from, const char* to) override {
        log.push_back(std::string("move ") + from + " " + to);
        // A busy name blocks the move from either side, so an installed file in use can neither be
        // set aside nor be written over.
        for (const std::string& b : busy)
            if (b == to || b == from) return false;
        auto it = files.find(from);
        if (it == files.end()) return false;
        files[to] = it->second;
        files.erase(from);
        Step();
        return true;
    }
    // Returns false both for a name in use and for one that is not there; only a real removal
    // counts as a step.
    bool Remove(const char* name) override {
        log.push_back(std::string("remove ") + name);
        for (const std::string& b : busy)
            if (b == name) return false;
        const bool removed = files.erase(name) != 0;
        if (removed) Step();
        return removed;
    }
    // The process ends (an exception out of the unpacker) right after this
    // many moves and removals have been made; 0: never.
    struct Crash {};
    int crashAfterSteps = 0;
    int steps = 0;
    // Called after the map has changed, so a crash at step n leaves exactly n changes made.
    // Creating and writing staged files are not steps, which keeps the numbering to moves and
    // removals.
    void Step() {
        ++steps;
        if (crashAfterSteps > 0 && steps == crashAfterSteps) throw Crash{};
    }
    // A "signed" file in these tests begins with 'S'.
    bool Verify(const char* name) override {
        log.push_back(std::string("verify ") + name);
        auto it = files.find(name);
        return it != files.end() && !it->second.empty() && it->second[0] == 'S';
    }
    // Records which data file was tried with which engine and gives the preset answer. The
    // contents are not looked at, so tests judge the choice of the pair by the log.
    bool CheckData(const char* name, const char* engine) override {
        log.push_back(std::string("check ") + name + " with " + engine);
        return acceptData;
    }
    bool Run(const char* name) override {
        log.push_back(std::string("run ") + name);
        for (const std::string& n : cannotStart)
            if (n == name) return false;
        return true;
    }
    std::vector<std::string> cannotStart;  // programs whose start fails
    void Status(const char* text) override { statuses.push_back(text); }
    void CurrentFile(const char* text) override { currentFiles.push_back(text); }
    void Bytes(uint32_t, uint32_t, uint32_t total) override { lastTotal = total; }
    void Percent(int percent) override { percents.push_back(percent); }

    // The files whose names are of the updater's temporary kind.
    int Temporaries() const {
        // Counts by the upper-case mark ".$T$" anywhere in the name, which covers staged files,
        // files kept aside and the plan of the placing alike. Zero after a run means that nothing
        // of the unpacker's own is left.
        int n = 0;
        for (const auto& f : files) n += f.first.find(".$T$") != std::string::npos;
        return n;
    }

private:
    std::string temp_;
};

// Gives the plain result, 1 for success and 0 for failure. The directory is passed twice because
// it is both the target and the receiver of progress reports.
int Unpack(const ByteVec& package, MemoryDirectory& dir) {
    BytesInput input(package);
    return updater::UnpackServicePackage(input, dir, dir);
}

// The same run through the call that returns the details: whether the files were installed, which
// later step failed and whether the engine was replaced.
updater::PackageResult UnpackResult(const ByteVec& package, MemoryDirectory& dir) {
    BytesInput input(package);
    return updater::UnpackPackage(input, dir, dir);
}

// With no entries, the header and the trailer alone make a whole package, and no file is left, not
// even one of the unpacker's own.
TEST(ServicePackage, EmptyPackageSucceeds) {
    MemoryDirectory dir;
    EXPECT_EQ(Unpack(Package({}), dir), 1);
    EXPECT_TRUE(dir.files.empty());
    EXPECT_EQ(dir.statuses.back(), "Terminating");
}

TEST(ServicePackage, ExtractsRenamesAndCounts) {
    MemoryDirectory dir;
    dir.files["VIRSIG.DAT"] = {'o', 'l', 'd'};
    const ByteVec data(1300, 'd');
    // Four kinds of entry in one package: one moved to its second name over an old file, an empty
    // one, and two that must be passed over for different reasons. The bodies of the skipped ones
    // still have to be read past, or the next entry would be looked for at the wrong place.
    const Entry entries[] = {
        {"VIRSIG.NEW", "VIRSIG.DAT", data, 0x40},
        {"EMPTY.TXT", "EMPTY.TXT", {}},
        {"SKIPPED.TXT", "SKIPPED.TXT", {'s'}, 0, 0x00},      // flags bit 1 clear
        {"SKIPPED2.TXT", "SKIPPED2.TXT", {'s'}, 0, 0x02, 1}, // skip byte set
    };
    EXPECT_EQ(Unpack(Package({entries, entries + 4}), dir), 1);
    EXPECT_EQ(dir.files["VIRSIG.DAT"], data);
    EXPECT_EQ(dir.files.count("VIRSIG.NEW"), 0u);
    ASSERT_EQ(dir.files.count("EMPTY.TXT"), 1u);  // L = 26: an empty file
    EXPECT_TRUE(dir.files["EMPTY.TXT"].empty());
    EXPECT_EQ(dir.files.count("SKIPPED.TXT") + dir.files.count("SKIPPED2.TXT"), 0u);
    // The name shown is the second one, where the file ends up, followed by a running number;
    // skipped entries are not shown.
    EXPECT_EQ(dir.currentFiles, (std::vector<std::string>{"VIRSIG.DAT (1)", "EMPTY.TXT (2)"}));
    EXPECT_EQ(dir.lastTotal, 1300u);
    EXPECT_EQ(dir.percents.back(), 100);
}

// Damaged or hostile packages fail; nothing lands outside the directory's
// bare names.
TEST(ServicePackage, BadPackagesFail) {
    struct Case {
        const char* what;
        ByteVec package;
    };
    const ByteVec body(40, 'b');
    ByteVec badMagic = Package({});
    // These variants start from a well-formed package and change one byte, so that the change
    // alone can be the cause of the failure.
    badMagic[0] = 'Z';
    ByteVec badMarker = Package({{"A.TXT", "A.TXT", body}});
    // The first entry starts at byte 10, after the header, and its marker follows the four length
    // bytes, at byte 14.
    badMarker[10 + 4] = 'Y';
    ByteVec unterminated = Package({{"A.TXT", "A.TXT", body}});
    // The first name starts at 10 + 8 = 18, so its last byte is 30. With 'Q' there the field has
    // no zero where its end must be.
    unterminated[10 + 8 + 12] = 'Q';  // byte 12 of the first name
    ByteVec trailerWrong = Package({});
    trailerWrong.back() = 'Y';
    // The lying lengths are chosen to run off the end: with 10 added, L is 76, but only 26 + 40 +
    // 1 = 67 bytes follow the entry's eight fixed ones. The skipped variant shows that a body
    // passed over is held to its length too. The bad names appear in either position, since both
    // are used as file names.
    const Case cases[] = {
        {"short header", {'K', 'P', 0}},
        {"bad magic", badMagic},
        {"bad marker", badMarker},
        {"name not terminated", unterminated},
        {"no trailer", Package({}, false)},
        {"wrong trailer", trailerWrong},
        {"truncated body", Package({{"A.TXT", "A.TXT", body, 0, 0x02, 0, 10}})},
        {"truncated skipped body", Package({{"A.TXT", "A.TXT", body, 0, 0x00, 0, 10}})},
        {"L below the names", Package({{"A.TXT", "A.TXT", {}, 0, 0x02, 0, -1}})},
        {"more entries than there are", [&] { ByteVec p = Package({}); p[2] = 3; return p; }()},
        {"directory in name", Package({{"..\\AV.INI", "A.TXT", body}})},
        {"slash in name", Package({{"A.TXT", "../X.TXT", body}})},
        {"drive in name", Package({{"C:AV.INI", "A.TXT", body}})},
        {"dot-dot", Package({{"..", "A.TXT", body}})},
        {"device name", Package({{"CON", "A.TXT", body}})},
        {"temporary name", Package({{"A.TXT", "$av$csrv.$t$", body, 0x40}})},
    };
    for (const Case& c : cases) {
        MemoryDirectory dir;
        EXPECT_EQ(Unpack(c.package, dir), 0) << c.what;
        // An empty directory also means that no staged file survived the failure. The message
        // gives the first name found, to show what was left.
        EXPECT_TRUE(dir.files.empty()) << c.what << ": " << (dir.files.empty() ? "" : dir.files.begin()->first);
    }
}

TEST(ServicePackage, WriteFailureFails) {
    MemoryDirectory dir;
    dir.failWrite = true;
    EXPECT_EQ(Unpack(Package({{"A.TXT", "A.TXT", {'a'}}}), dir), 0);
    // Looked up with count, because indexing the map would create the very entry whose absence is
    // tested.
    EXPECT_EQ(dir.files.count("A.TXT"), 0u);
    EXPECT_EQ(dir.Temporaries(), 0);
}

// Code runs, and lands under a program name, only when it passes the check,
// which is made before it is put in place.
TEST(ServicePackage, ProgramsAreCheckedBeforeTheyLandOrRun) {
    {
        MemoryDirectory dir;
        EXPECT_EQ(Unpack(Package({{"SETUP.EXE", "SETUP.EXE", {'S', 1}, 0x80}}), dir), 1);
        // The whole sequence for one program: the staged copy is verified under its temporary name
        // before the plan of the placing exists, so refused bytes never stand under the program's
        // name. The run comes last, after the plan is gone.
        EXPECT_EQ(dir.log, (std::vector<std::string>{"create $AV$S001.$T$", "verify $AV$S001.$T$",
                                                     "create $AV$PLAN.$T$", "move $AV$PLAN.$T$ $AV$PLAC.$T$",
                                                     "move $AV$S001.$T$ SETUP.EXE", "remove $AV$PLAC.$T$",
                                                     "run SETUP.EXE"}));
    }
    struct Case {
        const char* what;
        Entry entry;
        const char* mustNotExist;
    };
    // Each case reaches the check by another way: by the request to run although the name is not a
    // program's, by the first name, and by the second name alone. A check that looked only at
    // first names would let the last one through.
    const Case refused[] = {
        {"run, unsigned", {"SETUP.TMP", "SETUP.TMP", {'U'}, 0x80}, "SETUP.TMP"},
        {"dll by first name", {"SCANENG.DLL", "SCANENG.DLL", {'U'}}, "SCANENG.DLL"},
        {"exe by second name", {"HARMLESS.TXT", "SCANDESK.EXE", {'U'}, 0x40}, "SCANDESK.EXE"},
    };
    for (const Case& c : refused) {
        MemoryDirectory dir;
        EXPECT_EQ(Unpack(Package({c.entry}), dir), 0) << c.what;
        EXPECT_EQ(dir.files.count(c.mustNotExist), 0u) << c.what;
        EXPECT_EQ(dir.Temporaries(), 0) << c.what;
        // rfind with position 0 matches only at the start of the string, so this asks whether a
        // logged step begins with "run".
        for (const std::string& step : dir.log) EXPECT_NE(step.rfind("run", 0), 0u) << c.what;
    }
    MemoryDirectory dir;
    // The harmless first name does not matter once the contents pass: the file may become the
    // engine through its second name.
    EXPECT_EQ(Unpack(Package({{"VIRSIG.NEW", "SCANENG.DLL", {'S'}, 0x40}}), dir), 1);
    EXPECT_EQ(dir.files["SCANENG.DLL"], ByteVec{'S'});
}

// A package that fails anywhere changes nothing: entries before the fault
// are not in place, files they would have replaced keep their contents, and
// no staged file is left behind.
TEST(ServicePackage, FailureHalfWayChangesNothing) {
    const ByteVec body(700, 'n');
    // Both bodies are complete and only the closing 'X' is lacking, so the fault shows after both
    // files have been read.
    ByteVec truncated = Package({{"A.TXT", "A.TXT", body}, {"B.TXT", "B.TXT", body}}, false);
    const struct Case {
        const char* what;
        ByteVec package;
        std::vector<std::string> busy;
    } cases[] = {
        {"second entry refused", Package({{"A.TXT", "A.TXT", body}, {"EVIL.EXE", "EVIL.EXE", {'U'}}}), {}},
        {"no trailer", truncated, {}},
        {"second entry's target in use", Package({{"A.TXT", "A.TXT", body}, {"B.TXT", "B.TXT", body}}), {"B.TXT"}},
        {"rename onto a name in use", Package({{"A.TXT", "A.TXT", body}, {"B.NEW", "B.TXT", body, 0x40}}), {"B.TXT"}},
    };
    // Both names exist beforehand, so the test can tell a file put back from one that was never
    // touched. In the case with B.TXT in use, the first entry's target must come out with its old
    // contents although the fault lies in the second.
    for (const Case& c : cases) {
        MemoryDirectory dir;
        dir.files["A.TXT"] = {'o', 'l', 'd'};
        dir.files["B.TXT"] = {'o', 'l', 'd', 'B'};
        dir.busy = c.busy;
        EXPECT_EQ(Unpack(c.package, dir), 0) << c.what;
        if (std::string(c.what) == "rename onto a name in use") {
            // Runs and renames come after everything is in place; a failing
            // one is reported, what was placed stays.
            EXPECT_EQ(dir.files["A.TXT"], body) << c.what;
            // The new file stays under its first name because its move to B.TXT was refused.
            EXPECT_EQ(dir.files["B.NEW"], body) << c.what;
        } else {
            EXPECT_EQ(dir.files["A.TXT"], (ByteVec{'o', 'l', 'd'})) << c.what;
            EXPECT_EQ(dir.files["B.TXT"], (ByteVec{'o', 'l', 'd', 'B'})) << c.what;
            EXPECT_EQ(dir.files.size(), 2u) << c.what;
        }
        EXPECT_EQ(dir.Temporaries(), 0) << c.what;
    }
}

// Runs and renames happen in the package's order once every file is in
// place; what an installed file held is kept aside until then.
TEST(ServicePackage, EverythingIsInPlaceBeforeRunsAndRenames) {
    MemoryDirectory dir;
    dir.files["SETUP.EXE"] = {'S', 'o'};
    const Entry entries[] = {
        {"SETUP.EXE", "SETUP.EXE", {'S', 1}, 0x80},
        {"README.NEW", "README.TXT", {'r'}, 0x40},
        {"NOTES.TXT", "NOTES.TXT", {'n'}},
    };
    EXPECT_EQ(Unpack(Package({entries, entries + 3}), dir), 1);
    // The old SETUP.EXE moves to $AV$B001.$T$ only after the plan has its final name, and is
    // removed only after the plan is, so the old contents exist for as long as the placing may
    // have to be undone. README.NEW first lands under its first name and takes its second one
    // last, in the entries' order.
    const std::vector<std::string> expected = {
        "create $AV$S001.$T$", "verify $AV$S001.$T$", "create $AV$S002.$T$", "create $AV$S003.$T$",
        "create $AV$PLAN.$T$", "move $AV$PLAN.$T$ $AV$PLAC.$T$",
        "move SETUP.EXE $AV$B001.$T$", "move $AV$S001.$T$ SETUP.EXE", "move $AV$S002.$T$ README.NEW",
        "move $AV$S003.$T$ NOTES.TXT", "remove $AV$PLAC.$T$", "remove $AV$B001.$T$", "run SETUP.EXE",
        "move README.NEW README.TXT"};
    EXPECT_EQ(dir.log, expected);
    EXPECT_EQ(dir.files["SETUP.EXE"], (ByteVec{'S', 1}));
    EXPECT_EQ(dir.files["README.TXT"], ByteVec{'r'});
    EXPECT_EQ(dir.files.size(), 3u);
    EXPECT_EQ(dir.statuses.back(), "Terminating");
}

// Data that would land as VIRSIG.DAT is tried in the engine that will run:
// the package's own engine when it brings one.
TEST(ServicePackage, DataIsTriedInTheEngineThatWillRun) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool accept;
        // Null means that the package must be refused before any trial load is made.
        const char* check;
    } cases[] = {
        {"data, installed engine", {{"VIRSIG.DAT", "VIRSIG.DAT", {'d'}}}, true, "check $AV$S001.$T$ with SCANENG.DLL"},
        {"renamed data, new engine",
         {{"VIRSIG.NEW", "VIRSIG.DAT", {'d'}, 0x40}, {"SCANENG.DLL", "SCANENG.DLL", {'S'}}},
         true,
         "check $AV$S001.$T$ with $AV$S002.$T$"},
        {"refused data", {{"A.TXT", "A.TXT", {'a'}}, {"VIRSIG.DAT", "VIRSIG.DAT", {'x'}}}, false,
         "check $AV$S002.$T$ with SCANENG.DLL"},
        {"two entries of one name", {{"VIRSIG.DAT", "VIRSIG.DAT", {'d'}}, {"virsig.dat", "X.TXT", {'d'}}}, true,
         nullptr},
        // Moved onto the name another entry lands under (and would run).
        {"a move onto another entry", {{"VIRSIG.DAT", "VIRSIG.DAT", {'d'}}, {"X.TXT", "VIRSIG.DAT", {'x'}, 0x40}}, true,
         nullptr},
    };
    for (const Case& c : cases) {
        MemoryDirectory dir;
        dir.files["VIRSIG.DAT"] = {'o', 'l', 'd'};
        dir.acceptData = c.accept;
        // Success needs both an accepting trial and a package that gets as far as one. The two
        // cases without a check would be accepted by the trial, so their refusal can only come
        // from the clash of names; one of them differs in letter case alone.
        const bool ok = c.accept && c.check;
        EXPECT_EQ(Unpack(Package(c.entries), dir), ok ? 1 : 0) << c.what;
        int checks = 0;
        for (const std::string& step : dir.log) {
            if (step.rfind("check", 0) != 0) continue;
            ++checks;
            EXPECT_EQ(step, c.check ? c.check : "") << c.what;
        }
        EXPECT_EQ(checks, c.check ? 1 : 0) << c.what;
        EXPECT_EQ(dir.files["VIRSIG.DAT"], ok ? ByteVec{'d'} : (ByteVec{'o', 'l', 'd'})) << c.what;
        EXPECT_EQ(dir.Temporaries(), 0) << c.what;
    }
}

// The data and engine checks look at each file under the name it ends with:
// a package may not put a new engine or data file in place only to move it
// away, and a new engine is tried with the data that stays installed.
TEST(ServicePackage, FilesAreCheckedUnderTheNamesTheyEndWith) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool accept;
        int result;
        // The staged name in the text tells which entry was tried: $AV$S002.$T$ is the second. In
        // the last case the trial would refuse, yet the result is 1, because a package with
        // neither engine nor data needs none.
        const char* check;  // the one trial load made, or none
    } cases[] = {
        {"data renamed away", {{"VIRSIG.DAT", "VIRSIG.OLD", {'d'}, 0x40}}, true, 0, nullptr},
        {"engine renamed away", {{"SCANENG.DLL", "SCANOLD.DLL", {'S'}, 0x40}}, true, 0, nullptr},
        {"engine alone, installed data loads", {{"SCANENG.DLL", "SCANENG.DLL", {'S'}}}, true, 1,
         "check VIRSIG.DAT with $AV$S001.$T$"},
        {"engine alone, installed data does not load", {{"SCANENG.DLL", "SCANENG.DLL", {'S'}}}, false, 0,
         "check VIRSIG.DAT with $AV$S001.$T$"},
        {"engine by its second name", {{"A.TXT", "A.TXT", {'a'}}, {"NEW.BIN", "SCANENG.DLL", {'S'}, 0x40}}, true, 1,
         "check VIRSIG.DAT with $AV$S002.$T$"},
        {"data by its second name", {{"VIRSIG.NEW", "VIRSIG.DAT", {'d'}, 0x40}}, false, 0,
         "check $AV$S001.$T$ with SCANENG.DLL"},
        {"neither", {{"README.TXT", "README.TXT", {'r'}}}, false, 1, nullptr},
    };
    for (const Case& c : cases) {
        MemoryDirectory dir;
        dir.files["VIRSIG.DAT"] = {'o', 'l', 'd'};
        dir.files["SCANENG.DLL"] = {'S', 'o'};
        dir.acceptData = c.accept;
        EXPECT_EQ(Unpack(Package(c.entries), dir), c.result) << c.what;
        std::vector<std::string> checks;
        for (const std::string& step : dir.log)
            if (step.rfind("check", 0) == 0) checks.push_back(step);
        EXPECT_EQ(checks, c.check ? std::vector<std::string>{c.check} : std::vector<std::string>{}) << c.what;
        // On refusal, both installed files keep their old contents and nothing is added, so data
        // and engine still belong together.
        if (c.result == 0) {
            EXPECT_EQ(dir.files["VIRSIG.DAT"], (ByteVec{'o', 'l', 'd'})) << c.what;
            EXPECT_EQ(dir.files["SCANENG.DLL"], (ByteVec{'S', 'o'})) << c.what;
            EXPECT_EQ(dir.files.size(), 2u) << c.what;
        }
        EXPECT_EQ(dir.Temporaries(), 0) << c.what;
    }
}

// A run or a move to the second name that fails once the files are in place
// cannot be undone: the result says the files are installed and which step
// failed; the steps after it are not taken.
TEST(ServicePackage, AStepThatFailsAfterTheFilesAreInPlaceIsNamed) {
    {
        MemoryDirectory dir;
        dir.cannotStart = {"SETUP.EXE"};
        const Entry entries[] = {
            {"SCANENG.DLL", "SCANENG.DLL", {'S', 2}},
            {"SETUP.EXE", "SETUP.EXE", {'S', 1}, 0x80},
            {"README.NEW", "README.TXT", {'r'}, 0x40},
        };
        const updater::PackageResult r = UnpackResult(Package({entries, entries + 3}), dir);
        // The failed start does not undo the placing: `installed` stays true and the new engine
        // counts as replaced, while `failedStep` names the program and README.NEW waits under its
        // first name.
        EXPECT_TRUE(r.installed);
        EXPECT_EQ(r.failedStep, "SETUP.EXE could not be started, and the steps after it were not taken");
        EXPECT_TRUE(r.engineReplaced);
        EXPECT_EQ(dir.files["SCANENG.DLL"], (ByteVec{'S', 2}));
        EXPECT_EQ(dir.files["README.NEW"], ByteVec{'r'});  // its move was not made
        EXPECT_EQ(dir.files.count("README.TXT"), 0u);
        EXPECT_EQ(dir.Temporaries(), 0);
    }
    {
        MemoryDirectory dir;
        // README.TXT does not exist here; being listed as busy is enough to make the move onto it
        // fail after README.NEW has been placed.
        dir.busy = {"README.TXT"};
        const updater::PackageResult r =
            UnpackResult(Package({{"README.NEW", "README.TXT", {'r'}, 0x40}}), dir);
        EXPECT_TRUE(r.installed);
        EXPECT_EQ(r.failedStep, "README.NEW could not be moved to README.TXT");
        EXPECT_FALSE(r.engineReplaced);
    }
    {
        // Everything done; the engine came by its second name.
        MemoryDirectory dir;
        const updater::PackageResult r = UnpackResult(Package({{"NEW.BIN", "SCANENG.DLL", {'S'}, 0x40}}), dir);
        EXPECT_TRUE(r.installed);
        EXPECT_TRUE(r.failedStep.empty());
        // The engine's first name was NEW.BIN, so the answer has to follow the name the file ends
        // with.
        EXPECT_TRUE(r.engineReplaced);
    }
    MemoryDirectory dir;
    const updater::PackageResult r = UnpackResult(Package({{"EVIL.EXE", "EVIL.EXE", {'U'}}}), dir);
    EXPECT_FALSE(r.installed);
    EXPECT_FALSE(r.engineReplaced);
}

// A file moved onto the name of another entry that is run would run bytes
// that were never checked: such a package is refused before anything lands.
TEST(ServicePackage, NoEntryMovesOntoAnotherEntrysName) {
    MemoryDirectory dir;
    // Placed and moved in order, the unsigned NOTE.TXT would replace the verified SETUP.BIN just
    // before the second entry runs that name. Neither entry has a program extension, so the rule
    // cannot rest on extensions.
    const Entry entries[] = {
        {"NOTE.TXT", "SETUP.BIN", {'U', 'n'}, 0x40},
        {"SETUP.BIN", "SETUP.BIN", {'S', 1}, 0x80},
    };
    EXPECT_EQ(Unpack(Package({entries, entries + 2}), dir), 0);
    for (const std::string& step : dir.log) EXPECT_NE(step.rfind("run", 0), 0u) << step;
    EXPECT_TRUE(dir.files.empty());
}

// The same directory as a program's start sees it, as "C:\AV\".
class StartFiles : public av::FileSystem {
public:
    explicit StartFiles(MemoryDirectory& dir) : dir_(dir) {}
    bool Read(const char* path, std::string& out, size_t) override {
        auto it = dir_.files.find(Bare(path));
        if (it == dir_.files.end()) return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    bool Write(const char*, const void*, size_t) override { return false; }
    bool CanRead(const char* path) override { return dir_.Exists(Bare(path).c_str()); }
    bool Stat(const char* path, av::FileInfo& info) override {
        auto it = dir_.files.find(Bare(path));
        if (it == dir_.files.end()) return false;
        info = av::FileInfo();
        info.size = it->second.size();
        return true;
    }
    // Lists every file whatever directory is asked for, with empty file information; the name is
    // all a caller can use.
    bool List(const char*, std::vector<av::DirectoryEntry>& out) override {
        out.clear();
        for (const auto& f : dir_.files) out.push_back({f.first, av::FileInfo()});
        return true;
    }
    bool MakeDirectory(const char*) override { return false; }
    bool Remove(const char* path) override { return dir_.Remove(Bare(path).c_str()); }
    bool Copy(const char*, const char*) override { return false; }
    bool Replace(const char* from, const char* to) override { return dir_.Replace(Bare(from).c_str(), Bare(to).c_str()); }
    bool ShortPath(const char*, std::string&) override { return false; }
    bool IsNtFamily() override { return true; }
    bool ReplaceAtReboot(const char*, const char*) override { return false; }

private:
    // Drops the six characters of "C:\AV\", so "C:\AV\A.TXT" becomes "A.TXT". The prefix is not
    // compared, and a path shorter than six characters makes substr throw.
    static std::string Bare(const char* path) { return std::string(path).substr(std::string("C:\\AV\\").size()); }
    MemoryDirectory& dir_;
};

// Accepts every program, as AnyData accepts every data file, so the outcome after a crash depends
// on the repair and not on a refused check.
class AnyVerifier : public av::ProgramVerifier {
public:
    bool Verify(const char*) const override { return true; }
};
class AnyData : public av::DataFileChecker {
public:
    av::DataTrial TrialLoad(const char*, const char*) override { return av::DataTrial::kAccepted; }
};

// A placing stopped after any of its moves (a crash, the power gone) is
// undone or finished by the next start of any program of the suite: the
// directory then holds the old data and engine or the new ones, never a
// missing file or one of each, and no file of the placing is left.
TEST(ServicePackage, AnInterruptedPlacingIsUndoneAtTheNextStart) {
    const Entry entries[] = {
        {"SCANENG.DLL", "SCANENG.DLL", {'S', 'n'}},
        {"A.TXT", "A.TXT", {'a'}},
        {"VIRSIG.NEW", "VIRSIG.DAT", {'d', 'n'}, 0x40},
        {"README.NEW", "README.TXT", {'r', 'n'}, 0x40},
    };
    const ByteVec package = Package({entries, entries + 4});
    auto fresh = [] {
        MemoryDirectory dir;
        dir.files["VIRSIG.DAT"] = {'d', 'o'};
        dir.files["SCANENG.DLL"] = {'S', 'o'};
        dir.files["README.TXT"] = {'r', 'o'};
        return dir;
    };
    // An undisturbed run first shows that the package is good and counts its moves and removals;
    // that count is the range of places to stop at.
    MemoryDirectory whole = fresh();
    ASSERT_EQ(Unpack(package, whole), 1);
    EXPECT_EQ(whole.files["VIRSIG.DAT"], (ByteVec{'d', 'n'}));
    EXPECT_EQ(whole.files["SCANENG.DLL"], (ByteVec{'S', 'n'}));
    const int allSteps = whole.steps;
    // Guards the loop below: with too few steps it would pass while testing little.
    ASSERT_GE(allSteps, 8);

    enum Start { kScandesk, kGuardmon, kFetchupd };
    for (int crash = 1; crash <= allSteps; ++crash) {
        // Every stopping point is paired with each kind of start, on a fresh directory, because
        // any of the three programs may be the first one started afterwards.
        for (Start start : {kScandesk, kGuardmon, kFetchupd}) {
            SCOPED_TRACE("stopped after step " + std::to_string(crash) + ", start of program " + std::to_string(start));
            MemoryDirectory dir = fresh();
            dir.crashAfterSteps = crash;
            // The throw is expected even at the last step, since Step() throws after that change
            // has been made.
            EXPECT_THROW(Unpack(package, dir), MemoryDirectory::Crash);
            dir.crashAfterSteps = 0;
            StartFiles fs(dir);
            AnyVerifier verifier;
            AnyData checker;
            if (start == kFetchupd) {
                EXPECT_TRUE(av::FinishInterruptedPlacing(fs, "C:\\AV\\"));
            } else {
                av::InstallDownloadedFiles(fs, verifier, checker, "C:\\AV\\",
                                           start == kScandesk ? av::DownloadSet::kDesktop : av::DownloadSet::kMonitor);
            }
            // The engine decides which set the rest is compared with. A missing engine reads as an
            // empty file here, counts as the old set and fails the next comparison.
            const bool newSet = dir.files["SCANENG.DLL"] == ByteVec{'S', 'n'};
            EXPECT_EQ(dir.files["SCANENG.DLL"], newSet ? (ByteVec{'S', 'n'}) : (ByteVec{'S', 'o'}));
            EXPECT_EQ(dir.files["VIRSIG.DAT"], newSet ? (ByteVec{'d', 'n'}) : (ByteVec{'d', 'o'}));
            // With the old set, the newly added A.TXT must be gone as well. With the new set
            // README.TXT is left open, because its move comes after the placing and may not have
            // been reached.
            if (!newSet) {
                EXPECT_EQ(dir.files["README.TXT"], (ByteVec{'r', 'o'}));
                EXPECT_EQ(dir.files.count("A.TXT"), 0u);
            }
            EXPECT_EQ(dir.Temporaries(), 0);
        }
    }
}

// The extension decides, in any mix of cases; a name with no extension, or with one such as
// "._DW", is not a program's.
TEST(ServicePackage, ProgramNames) {
    for (const char* n : {"A.EXE", "a.dll", "X.Com", "B.BAT", "C.SYS", "D.VBS", "E.LNK", "F.REG"}) EXPECT_TRUE(updater::IsProgramName(n)) << n;
    for (const char* n : {"VIRSIG.DAT", "README", "A.TXT", "SCANENG._DW"}) EXPECT_FALSE(updater::IsProgramName(n)) << n;
}

}  // namespace
