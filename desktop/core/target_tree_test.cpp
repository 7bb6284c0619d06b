// The scan-target tree: creation, tri-state ticks, opening and closing,
// masks, the window of lines and the walker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "target_tree.h"
#include "tree_fakes.h"

namespace av::desk {
namespace {

using test::FakeDisk;
using test::Outline;
using test::VisibleNames;

// Drives a scan-target tree over a fake disk and compares the results with short text pictures.
// SetUp fills the disk and Make builds the tree; Go, Tick and Open then act on a path through the
// cursor, as a user at the keyboard would, while Walk runs a scan to its end and returns the calls
// the disk logged. In the pictures, dots give the depth and the hex after the colon the flags: 1
// open, 2 ticked, 4 partial, 8 hidden, over a high digit for the sort of entry. C::55 is thus an
// open, partly ticked fixed drive.
std::string Field(std::initializer_list<const char*> masks) {
    std::string out;
    for (const char* m : masks) {
        out += m;
        out += '\0';
    }
    // The extra NUL ends the list: one mask "*.COM" gives seven bytes, five of text, one to close
    // the mask and one to close the list.
    out += '\0';
    return out;
}

// A: removable, C: fixed, D: CD-ROM; C: holds two directories and two files.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk.AddDrive('A', 64);
        disk.AddDrive('C', 80);
        disk.AddDrive('D', 96);
        disk.AddDrive('E', 112);  // a CD-ROM code the drive enumeration does not give
        disk.Add("C:\\DOS\\EDIT.COM");
        disk.Add("C:\\DOS\\FORMAT.COM");
        disk.Add("C:\\DOS\\README.TXT");
        disk.Add("C:\\GAMES\\X.EXE");
        disk.Add("C:\\AUTOEXEC.BAT");
        disk.Add("C:\\CONFIG.SYS");
        // The drives must be on the disk by now, because the tree lists them when it is created.
        Make();
    }
    // Runs after each test body, so a block or directory search left over on the path a test took
    // is reported against that test.
    void TearDown() override {
        ZorvFileTerminate(tree);
        EXPECT_EQ(disk.liveBlocks, 0u);
        EXPECT_EQ(disk.openSearches, 0u);
    }
    // Replaces the current tree, if there is one, with a new one. Tests that add files to the disk
    // call it again to start from closed drives and no ticks.
    void Make() {
        ZorvFileTerminate(tree);
        tree = nullptr;
        ASSERT_EQ(ZorvFileInitialize(&tree, 256, 256, 0, 0, 0, &disk), kTreeOk);
    }
    // Moves the cursor to the visible line with that path.
    void Go(const char* path) {
        // FindPath also knows hidden nodes, but the cursor stops at visible lines only. For a
        // hidden path CursorDown reaches the end of the list and the assertion fails instead of
        // looping for ever.
        const TargetNode* n = tree->FindPath(path);
        ASSERT_NE(n, nullptr) << path;
        tree->GotoFirst();
        while (tree->CursorNode() != n) ASSERT_EQ(tree->CursorDown(), kTreeOk) << path;
    }
    // Toggles, so a second call on the same path takes the tick away again.
    void Tick(const char* path) {
        Go(path);
        tree->ToggleSelection();
    }
    // Toggles too: on an open node it closes it. The cursor stays on the node, which lets a test
    // call ToggleExpansion again without a new search.
    void Open(const char* path) {
        Go(path);
        ASSERT_EQ(tree->ToggleExpansion(), kTreeOk);
    }
    // Empties the log first, so the result holds this walk alone. The code that ended the walk is
    // added as a last "end" entry, which lets one comparison cover both the order of the calls and
    // the outcome.
    std::vector<std::string> Walk() {
        disk.calls.clear();
        EXPECT_EQ(tree->StartWalk(), kTreeOk);
        int rc;
        while ((rc = tree->NextScanTarget()) == kTreeOk) {
        }
        disk.calls.push_back("end " + std::to_string(rc));
        return disk.calls;
    }

    // Handed to the tree by pointer, so it has to outlive the tree; TearDown ends the tree while
    // this member still exists.
    FakeDisk disk;
    ScanTargetTree* tree = nullptr;
};

TEST_F(TreeTest, CreationResults) {
    EXPECT_EQ(Outline(*tree), "A::40 C::50 D::60");
    // The kinds are bits, as the "kind" log entries below show: 1 removable, 2 fixed, 4 other. One
    // drive of each gives 1 + 2 + 4 = 7.
    EXPECT_EQ(tree->GetDriveKinds(), 7);

    // An allocation count of -1 sets no limit and 0 refuses the first request. The block size
    // checked is nodes times node size, where the node grows with the name: 13 gives 32 bytes and
    // 256 gives 275. So 2047 x 32 = 65,504 still fits while one node more does not.
    struct Case {
        uint16_t nameSize, nodesPerBlock;
        int mode;
        bool drives;
        long allocations;
        int result;
    } cases[] = {
        {256, 0, 0, true, -1, kTreeOk},
        {0, 0, 1, true, -1, kTreeOk},                // defaults, mode 1
        {256, 255, 0, true, -1, kTreeBlockTooLarge},  // 255 x 275 > 65,535
        {13, 2048, 0, true, -1, kTreeBlockTooLarge},  // 2048 x 32 = 65,536 > 65,535
        {13, 2047, 0, true, -1, kTreeOk},
        {256, 0, 2, true, -1, kTreeBadArgument},
        {256, 0, 0, false, -1, kTreeNoDrive},
        {256, 0, 0, true, 0, kTreeNoMemory},
    };
    for (const Case& c : cases) {
        // A disk of its own for each case keeps the block count at the end free of the fixture's
        // tree.
        FakeDisk d;
        if (c.drives) d.AddDrive('C', 80);
        d.AddDrive('B', 3);  // a drive of another type is never listed
        d.allowAllocations = c.allocations;
        // Starts as a non-null dummy, so the null check below proves that a failed call really
        // writes the pointer.
        ScanTargetTree* t = reinterpret_cast<ScanTargetTree*>(1);
        EXPECT_EQ(ZorvFileInitialize(&t, c.nameSize, 0, 0, c.nodesPerBlock, c.mode, &d), c.result);
        if (c.result == kTreeOk) {
            EXPECT_EQ(Outline(*t), "C::50");
        } else {
            EXPECT_EQ(t, nullptr);
        }
        ZorvFileTerminate(t);
        EXPECT_EQ(d.liveBlocks, 0u);
    }
}

TEST_F(TreeTest, TicksClimbAndFall) {
    Open("C:");
    // Opening sets bit 1 on the drive, 50 to 51, and lists directories ahead of files.
    EXPECT_EQ(Outline(*tree), "A::40 C::51 .DOS:20 .GAMES:20 .AUTOEXEC.BAT:10 .CONFIG.SYS:10 D::60");
    Tick("C:\\DOS");
    Open("C:\\DOS");
    // A ticked directory opens with every entry ticked; the drive is partial.
    EXPECT_EQ(Outline(*tree),
              "A::40 C::55 .DOS:23 ..EDIT.COM:12 ..FORMAT.COM:12 ..README.TXT:12 .GAMES:20 "
              ".AUTOEXEC.BAT:10 .CONFIG.SYS:10 D::60");
    // Unticking one of three entries turns DOS from ticked to partial, 23 to 25. The drive was
    // partial already and stays 55.
    Tick("C:\\DOS\\EDIT.COM");
    EXPECT_EQ(Outline(*tree),
              "A::40 C::55 .DOS:25 ..EDIT.COM:10 ..FORMAT.COM:12 ..README.TXT:12 .GAMES:20 "
              ".AUTOEXEC.BAT:10 .CONFIG.SYS:10 D::60");
    // With the last ticked entry gone, DOS falls to 21, and since nothing else on the drive is
    // ticked, C: loses its partial bit as well.
    Tick("C:\\DOS\\FORMAT.COM");
    Tick("C:\\DOS\\README.TXT");
    EXPECT_EQ(Outline(*tree),
              "A::40 C::51 .DOS:21 ..EDIT.COM:10 ..FORMAT.COM:10 ..README.TXT:10 .GAMES:20 "
              ".AUTOEXEC.BAT:10 .CONFIG.SYS:10 D::60");
    // Ticking every entry of the drive makes the drive ticked, and the
    // box of the fixed drives follows.
    disk.calls.clear();
    // The drive stays partial until the fourth tick completes it, which is why the log below holds
    // a single call.
    for (const char* p : {"C:\\DOS", "C:\\GAMES", "C:\\AUTOEXEC.BAT", "C:\\CONFIG.SYS"}) Tick(p);
    EXPECT_EQ(Outline(*tree),
              "A::40 C::53 .DOS:23 ..EDIT.COM:12 ..FORMAT.COM:12 ..README.TXT:12 .GAMES:22 "
              ".AUTOEXEC.BAT:12 .CONFIG.SYS:12 D::60");
    // Kind 2 switched on, reported once. Ticks that leave the drive partial must not be reported.
    EXPECT_EQ(disk.calls, std::vector<std::string>{"kind 2 1"});
    Tick("C:");
    EXPECT_EQ(disk.calls.back(), "kind 2 0");
    EXPECT_EQ(tree->AnySelected(), kTreeNothingSelected);
}

TEST_F(TreeTest, ClosingKeepsPartialTicksOnly) {
    Open("C:");
    Tick("C:\\DOS");
    Open("C:\\DOS");
    Tick("C:\\DOS\\EDIT.COM");
    // EDIT.COM is unticked, so its node is dropped. The two ticked files stay as hidden nodes, 10
    // + 8 + 2 = 1A, to remember the choice while DOS is closed.
    Open("C:\\DOS");  // close the partial directory
    EXPECT_EQ(Outline(*tree),
              "A::40 C::55 .DOS:24 ..FORMAT.COM:1A ..README.TXT:1A .GAMES:20 .AUTOEXEC.BAT:10 "
              ".CONFIG.SYS:10 D::60");
    EXPECT_EQ(VisibleNames(*tree), "A: C: DOS GAMES AUTOEXEC.BAT CONFIG.SYS D:");
    Open("C:\\DOS");  // and open it again: the ticks are back, the rest merged in
    EXPECT_EQ(Outline(*tree),
              "A::40 C::55 .DOS:25 ..EDIT.COM:10 ..FORMAT.COM:12 ..README.TXT:12 .GAMES:20 "
              ".AUTOEXEC.BAT:10 .CONFIG.SYS:10 D::60");
    // A fully ticked directory forgets its entries when closed and shows
    // them all ticked again.
    Tick("C:\\DOS\\EDIT.COM");
    // DOS is fully ticked here, so its own tick says everything and no hidden entries need to be
    // kept.
    Open("C:\\DOS");
    EXPECT_EQ(Outline(*tree),
              "A::40 C::55 .DOS:22 .GAMES:20 .AUTOEXEC.BAT:10 .CONFIG.SYS:10 D::60");
    Open("C:\\DOS");
    EXPECT_EQ(Outline(*tree),
              "A::40 C::55 .DOS:23 ..EDIT.COM:12 ..FORMAT.COM:12 ..README.TXT:12 .GAMES:20 "
              ".AUTOEXEC.BAT:10 .CONFIG.SYS:10 D::60");
    // Closing the drive keeps the partial path down to the ticks.
    Tick("C:\\DOS\\README.TXT");
    // DOS itself is now hidden and partial, 20 + 8 + 4 = 2C, and is kept as the parent of the two
    // ticked files. GAMES and the root files carry no tick and go.
    Open("C:");
    EXPECT_EQ(Outline(*tree), "A::40 C::54 .DOS:2C ..EDIT.COM:1A ..FORMAT.COM:1A D::60");
    // The cursor is still on C:, so this opens it again. DOS comes back closed, with its ticked
    // files still hidden.
    EXPECT_EQ(tree->ToggleExpansion(), kTreeOk);
    EXPECT_EQ(VisibleNames(*tree), "A: C: DOS GAMES AUTOEXEC.BAT CONFIG.SYS D:");
}

TEST_F(TreeTest, MasksChooseTheFilesShown) {
    std::string com = Field({"*.COM"});
    // The first pair is the masks to include and the second those to exclude. The length passed
    // counts the closing NULs.
    ASSERT_EQ(tree->SetMasks(com.data(), com.size(), nullptr, 0), kTreeOk);
    Open("C:");
    Open("C:\\DOS");
    // Masks filter files, not directories: GAMES stays although its one file does not match.
    EXPECT_EQ(VisibleNames(*tree), "A: C: DOS EDIT.COM FORMAT.COM GAMES D:");
    // New masks apply to the open directories at once.
    std::string all = Field({"*.*"});
    ASSERT_EQ(tree->SetMasks(all.data(), all.size(), nullptr, 0), kTreeOk);
    EXPECT_EQ(VisibleNames(*tree),
              "A: C: DOS EDIT.COM FORMAT.COM README.TXT GAMES AUTOEXEC.BAT CONFIG.SYS D:");
    std::string dotted = Field({"README."}), excl = Field({"FORMAT.COM"});
    // Added while DOS is already open. It appears below because a change of masks reads the open
    // directories again.
    disk.Add("C:\\DOS\\README");
    ASSERT_EQ(tree->SetMasks(dotted.data(), dotted.size(), nullptr, 0), kTreeOk);
    // A mask ending in a dot matches a name without an extension, so README is shown and
    // README.TXT is not.
    EXPECT_EQ(VisibleNames(*tree), "A: C: DOS README GAMES D:");
    // With no include masks every file passes, and the exclude mask then takes FORMAT.COM out.
    ASSERT_EQ(tree->SetMasks(nullptr, 0, excl.data(), excl.size()), kTreeOk);
    EXPECT_EQ(VisibleNames(*tree),
              "A: C: DOS EDIT.COM README README.TXT GAMES AUTOEXEC.BAT CONFIG.SYS D:");
    EXPECT_TRUE(tree->AcceptsFile("C:\\DOS\\EDIT.COM"));
    EXPECT_FALSE(tree->AcceptsFile("C:\\DOS\\FORMAT.COM"));
}

TEST_F(TreeTest, FilteredDirectoryWithAllShownTicksCountsAsTicked) {
    // DOS partial with both .COM files ticked: under "*.COM" the remaining
    // entries are all ticked, so reopening it ticks the directory.
    Open("C:");
    Open("C:\\DOS");
    // Two of the three files ticked leave DOS partial; README.TXT is the one that stands in the
    // way of a full tick.
    Tick("C:\\DOS\\EDIT.COM");
    Tick("C:\\DOS\\FORMAT.COM");
    std::string com = Field({"*.COM"});
    ASSERT_EQ(tree->SetMasks(com.data(), com.size(), nullptr, 0), kTreeOk);
    const TargetNode* dos = tree->FindPath("C:\\DOS");
    ASSERT_NE(dos, nullptr);
    EXPECT_TRUE(dos->Selected());
    EXPECT_FALSE(dos->Partial());
}

TEST_F(TreeTest, DrivesOfAKindAndOneDrive) {
    // The letter may be in either case, and the result is the kind of the drive. For D: the kind
    // is returned too, but the picture below shows that it gets no tick.
    EXPECT_EQ(tree->SelectDrive('c'), kKindFixed);
    EXPECT_EQ(tree->SelectDrive('D'), kKindOther);  // never ticked
    EXPECT_EQ(tree->SelectDrive('Q'), kTreeBadArgument);
    EXPECT_EQ(Outline(*tree), "A::40 C::52 D::60");
    disk.calls.clear();
    // Unlike SelectDrive, choosing by kind does tick the CD-ROM drive, 60 to 62.
    tree->SelectDrivesOfKind(kKindOther, true);
    tree->SelectDrivesOfKind(kKindRemovable, true);
    EXPECT_EQ(Outline(*tree), "A::42 C::52 D::62");
    EXPECT_EQ(disk.calls, (std::vector<std::string>{"kind 4 1", "kind 1 1"}));
    // Unticking a kind releases its hidden nodes.
    Open("C:");
    Open("C:\\DOS");
    // C: was ticked, so its entries opened ticked and this takes one away. DOS and C: become
    // partial, and closing C: then leaves hidden nodes behind for the next call to release.
    Tick("C:\\DOS\\EDIT.COM");
    Open("C:");
    tree->SelectDrivesOfKind(kKindFixed, false);
    EXPECT_EQ(Outline(*tree), "A::42 C::50 D::62");
}

TEST_F(TreeTest, WindowScrolling) {
    for (int i = 0; i < 30; ++i) disk.Add("C:\\F" + std::to_string(10 + i));
    Make();
    Open("C:");  // 3 drives + 2 dirs + 2 files + 30 files = 37 lines
    ASSERT_EQ(tree->GetVisibleCount(), 37u);
    tree->GotoFirst();
    ASSERT_EQ(tree->SetWindowLines(10), kTreeOk);
    struct Step {
        const char* op;
        uint32_t index, line;
    } steps[] = {
        {"down", 1, 1},  {"pagedown", 10, 1}, {"pagedown", 19, 1}, {"last", 36, 9},
        {"pageup", 27, 9}, {"first", 0, 0},   {"index 12", 12, 9},  {"index 5", 5, 2},
        {"up", 4, 1},    {"lines 4", 4, 0},   {"lines 12", 4, 4},   {"index 99", 4, 4},
    };
    for (const Step& s : steps) {
        std::string op = s.op;
        if (op == "down") tree->CursorDown();
        else if (op == "up") tree->CursorUp();
        else if (op == "pagedown") tree->PageDown();
        else if (op == "pageup") tree->PageUp();
        else if (op == "first") tree->GotoFirst();
        else if (op == "last") tree->GotoLast();
        else if (op.rfind("index ", 0) == 0) tree->GotoIndex(std::stoul(op.substr(6)));
        else if (op.rfind("lines ", 0) == 0) tree->SetWindowLines(uint16_t(std::stoul(op.substr(6))));
        EXPECT_EQ(tree->GetCursorIndex(), s.index) << op;
        EXPECT_EQ(tree->GetCursorLine(), s.line) << op;
    }
    tree->GotoLast();
    EXPECT_EQ(tree->CursorDown(), kTreeEndOfList);
    EXPECT_EQ(tree->SetWindowLines(0), kTreeBadArgument);
    EXPECT_EQ(tree->SetCursorLine(12), kTreeBadArgument);
    EXPECT_EQ(tree->SetCursorLine(3), kTreeOk);
    EXPECT_EQ(tree->GetCursorIndex(), 28u);
}

TEST_F(TreeTest, VisibleLinesAndConnectors) {
    Open("C:");
    Open("C:\\DOS");
    ASSERT_EQ(tree->SetWindowLines(12), kTreeOk);
    tree->GotoFirst();
    // Twelve window lines and one closing record.
    std::vector<VisibleLine> lines(13);
    EXPECT_EQ(tree->GetVisibleLines(lines.data(), 12), kTreeBadArgument);  // no room to close
    // Ten lines exist for a window of twelve, so the end of the list is reported.
    EXPECT_EQ(tree->GetVisibleLines(lines.data(), lines.size()), kTreeEndOfList);
    // Connector codes: 1 a line passing by, 2 an entry with a later sibling, 3 the last entry of
    // its directory. README.TXT has {1, 3}: DOS has siblings below it, and the file is the last in
    // DOS.
    struct Want {
        const char* name;
        uint8_t depth;
        std::vector<uint8_t> connectors;
    } want[] = {
        {"A:", 0, {}},          {"C:", 0, {}},          {"DOS", 1, {2}},
        {"EDIT.COM", 2, {1, 2}}, {"FORMAT.COM", 2, {1, 2}}, {"README.TXT", 2, {1, 3}},
        {"GAMES", 1, {2}},      {"AUTOEXEC.BAT", 1, {2}}, {"CONFIG.SYS", 1, {3}},
        {"D:", 0, {}},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_STREQ(lines[i].name, want[i].name);
        EXPECT_EQ(lines[i].depth, want[i].depth);
        EXPECT_EQ(std::vector<uint8_t>(lines[i].connectors, lines[i].connectors + lines[i].depth),
                  want[i].connectors)
            << want[i].name;
        EXPECT_NE(lines[i].flags, 0);
    }
    // Unused records and the closing one have flags of 0, which no real line has, so a reader can
    // stop at the first of them.
    for (size_t i = std::size(want); i < lines.size(); ++i) EXPECT_EQ(lines[i].flags, 0);
    EXPECT_TRUE(lines[0].flags & kNodeCursor);
}

TEST_F(TreeTest, FindByLetterSkipsHiddenLines) {
    disk.Add("C:\\DOS\\DEBUG.EXE");
    Make();
    Open("C:");
    Open("C:\\DOS");
    Tick("C:\\DOS\\DEBUG.EXE");
    Open("C:\\DOS");  // DEBUG.EXE is now a hidden kept node
    tree->GotoFirst();
    // The search begins below the cursor and ignores case. DEBUG.EXE follows DOS in the list, so
    // the second search would stop on it if hidden nodes were not skipped.
    EXPECT_EQ(tree->FindByLetter('d'), 1);
    EXPECT_STREQ(tree->CursorNode()->name, "DOS");
    EXPECT_EQ(tree->FindByLetter('d'), 1);
    EXPECT_STREQ(tree->CursorNode()->name, "D:");
    // No match further down: the search does not wrap round to DOS, and the cursor stays.
    EXPECT_EQ(tree->FindByLetter('d'), 0);
    EXPECT_STREQ(tree->CursorNode()->name, "D:");
}

TEST_F(TreeTest, WalkerTargets) {
    // With nothing ticked the walk still starts, and the first request for a target ends it with
    // its own code.
    EXPECT_EQ(Walk(), (std::vector<std::string>{"end 120"}));
    tree->SelectDrive('C');
    EXPECT_EQ(Walk(), (std::vector<std::string>{"drive C 80", "target C:\\ 1 0 80", "end 110"}));
    // Takes off the tick set by SelectDrive, so that the entries open unticked and the two ticks
    // below are the whole choice on C:.
    Tick("C:");
    Open("C:");
    Open("C:\\DOS");
    Tick("C:\\DOS\\EDIT.COM");
    Tick("C:\\GAMES");
    tree->SelectDrivesOfKind(kKindRemovable, true);
    // A partial drive is broken down into its ticked parts, while a ticked directory is one target
    // with a closing backslash. D: has no tick and is not even started.
    EXPECT_EQ(Walk(), (std::vector<std::string>{"drive A 64", "target A:\\ 1 0 64", "drive C 80",
                                                "target C:\\DOS\\EDIT.COM 0 0 16",
                                                "target C:\\GAMES\\ 1 0 32", "end 110"}));
    // The host stops the walk at a drive or at a target.
    disk.onStartDrive = [](char letter) { return uint16_t(letter == 'C' ? 0x4010 : 0); };
    EXPECT_EQ(Walk().back(), "end 80");
    EXPECT_FALSE(tree->Walking());
    disk.onStartDrive = nullptr;
    disk.onStartTarget = [](const char*) { return int(kTreeStopped); };
    // The stop at the first target ends the whole walk, so drive C, though it holds ticks, is not
    // started.
    EXPECT_EQ(Walk(), (std::vector<std::string>{"drive A 64", "target A:\\ 1 0 64", "end 80"}));
    EXPECT_EQ(tree->NextScanTarget(), kTreeWalkDone);  // no walk under way
}

TEST_F(TreeTest, WalkerSurvivesTreeChangesFromTheHost) {
    Open("C:");
    Open("C:\\DOS");
    Tick("C:\\DOS\\EDIT.COM");
    Tick("C:\\DOS\\FORMAT.COM");
    Tick("C:\\CONFIG.SYS");
    // While the first target is scanned, new masks reload the tree and
    // release nodes the walker had in view; the walk goes on over what
    // remains.
    std::string exe = Field({"*.EXE"});
    // Refers to the mask string and the tree by reference, so both must live until the handler is
    // replaced.
    disk.onStartTarget = [&](const char* path) {
        if (std::string(path) == "C:\\DOS\\EDIT.COM") tree->SetMasks(exe.data(), exe.size(), nullptr, 0);
        return 0;
    };
    std::vector<std::string> calls = Walk();
    EXPECT_EQ(calls.front(), "drive C 80");
    EXPECT_EQ(calls.back(), "end 110");
    // A host that ends the walk inside a target call: the next call reports
    // the walk finished instead of touching the freed walker.
    disk.onStartTarget = [&](const char*) {
        tree->EndWalk();
        return 0;
    };
    // Calls the walker directly because the result of each step matters: the call in which the
    // host ends the walk still returns normally, and the next one reports the end.
    ASSERT_EQ(tree->StartWalk(), kTreeOk);
    EXPECT_EQ(tree->NextScanTarget(), kTreeOk);
    EXPECT_EQ(tree->NextScanTarget(), kTreeWalkDone);
}

TEST_F(TreeTest, OutOfMemoryLeavesTheTreeUsable) {
    for (int i = 0; i < 40; ++i) disk.Add("C:\\DIR\\F" + std::to_string(100 + i));
    Make();
    Open("C:");
    disk.allowAllocations = 1;  // one more block, then nothing
    // Go and not Open, since Open asserts success and this opening is meant to fail.
    Go("C:\\DIR");
    EXPECT_EQ(tree->ToggleExpansion(), kTreeNoMemory);
    size_t shown = tree->GetVisibleCount();
    // Eight lines were visible before: three drives, three directories and two files. More than 8
    // but fewer than 48 means that part of the 40 files was listed before memory ran out.
    EXPECT_GT(shown, 8u);
    EXPECT_LT(shown, 48u);
    disk.allowAllocations = -1;
    // The directory counts as open despite the failure, so the first toggle closes it and the
    // second reads it afresh.
    EXPECT_EQ(tree->ToggleExpansion(), kTreeOk);  // close
    EXPECT_EQ(tree->ToggleExpansion(), kTreeOk);  // and open in full
    EXPECT_EQ(tree->GetVisibleCount(), 48u);
}

TEST_F(TreeTest, LongNamesAndPathsAreNotListed) {
    std::string deep = "C:\\" + std::string(240, 'D');
    disk.Add(deep + "\\" + std::string(20, 'F'));  // 3 + 240 + 1 + 20 > 255
    // 3 + 240 + 1 + 2 = 246 characters, within the limit, so this neighbour must still be listed.
    disk.Add(deep + "\\OK");
    disk.Add("C:\\" + std::string(300, 'N'));  // longer than a name may be
    Make();
    Open("C:");
    Open(deep.c_str());
    std::string names = VisibleNames(*tree);
    EXPECT_NE(names.find(" OK "), std::string::npos);
    EXPECT_EQ(names.find("FFFFFFFF"), std::string::npos);
    EXPECT_EQ(names.find("NNNNNNNN"), std::string::npos);
}

}  // namespace
}  // namespace av::desk
