// The scan-target tree of a scan window: drives at the top level, opened on
// demand into their directories and files, each line ticked, unticked or
// partial; the window of lines the list shows; the walker that turns the
// ticked lines into scan targets; and the scan-list file (".SCL") in which a
// selection is saved.
//
// The tree knows nothing of windows or of the engine. Everything it needs
// from outside goes through TreeHost (memory blocks, the scan-list file,
// drives and directory search, and three notifications). All operations run
// on the user-interface thread; none is re-entrant, and a host must not
// terminate the tree from inside one of the host calls (StartDrive and
// StartScanTarget may run nested message loops: the scan window keeps its
// tree alive until its scan step has returned).
//
// Nodes are kept in outline order (each node followed by its descendants).
// Paths are DOS paths: a drive "C:", a directory "C:\DOS" (no trailing
// backslash), a file "C:\DOS\EDIT.COM". Every node's path fits the tree's
// path size: names whose path would not fit are left out when a directory is
// listed, and scan-list records that would not fit are refused.
//
// Result codes (kTree*): 0 done; 10 out of memory; 20 bad argument or not
// found (also: the node is a file); 30 write error; 40 end of the list
// reached; 50 block too large; 80 stopped by the host; 90 no drive found;
// 110 walk finished; 120 nothing selected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "masks.h"

namespace av::desk {

enum TreeResult : int {
    kTreeOk = 0,
    kTreeNoMemory = 10,
    kTreeBadArgument = 20,
    kTreeWriteError = 30,
    kTreeEndOfList = 40,
    kTreeBlockTooLarge = 50,
    kTreeStopped = 80,
    kTreeNoDrive = 90,
    kTreeWalkDone = 110,
    kTreeNothingSelected = 120,
};

// Node flags (the scan-list file stores them as the node holds them).
constexpr uint16_t kNodeExpanded = 0x0001;
constexpr uint16_t kNodeSelected = 0x0002;
constexpr uint16_t kNodePartial = 0x0004;
constexpr uint16_t kNodeHidden = 0x0008;
constexpr uint16_t kNodeKindMask = 0x00F0;
constexpr uint16_t kNodeKeep0400 = 0x0400;  // kept by a close like listed-only;
constexpr uint16_t kNodeKeep0800 = 0x0800;  // nothing in the desktop sets these
constexpr uint16_t kNodeKeep1000 = 0x1000;
constexpr uint16_t kNodeListedOnly = 0x2000;   // from a scan list, not on the disk
constexpr uint16_t kNodeMergeOpened = 0x4000;  // opened only to merge (temporary)
constexpr uint16_t kNodeCursor = 0x8000;

// Node kinds (bits 0x00F0), equal to the drive type codes of the engine.
constexpr uint16_t kKindFile = 0x10;
constexpr uint16_t kKindDirectory = 0x20;
constexpr uint16_t kKindRemovable = 0x40;  // 64
constexpr uint16_t kKindFixed = 0x50;      // 80
constexpr uint16_t kKindOther = 0x60;      // 96: remote, CD-ROM or RAM drive

// Drive-kind bits of GetDriveKinds and ReportDriveKind.
constexpr int kDriveBitRemovable = 1;
constexpr int kDriveBitFixed = 2;
constexpr int kDriveBitOther = 4;

// Directory-search results.
constexpr int kEntryNone = 0;
constexpr int kEntryFile = 1;
constexpr int kEntryDirectory = 2;

// Defaults of ZorvFileInitialize for zero arguments, and the desktop's sizes.
constexpr uint16_t kDefaultNameSize = 13;
constexpr uint16_t kDefaultPathSize = 256;
constexpr uint16_t kDefaultFindSize = 272;
constexpr uint16_t kDefaultNodesPerBlock = 16;
constexpr uint16_t kDesktopNameSize = 256;
constexpr uint16_t kDesktopPathSize = 256;
constexpr uint16_t kInitialWindowLines = 10;
constexpr uint16_t kMemoryReserveKb = 15;
// Bytes a node takes in a block besides its name buffer.
constexpr uint32_t kNodeBytes = 19;
constexpr uint32_t kMaxBlockBytes = 65535;

// The scan-list file: records of 263 bytes, no header.
constexpr size_t kScanListRecordSize = 263;
constexpr size_t kScanListNameField = 256;

// Longest name a node holds (the scan-list name field less its terminator).
constexpr size_t kMaxNodeName = kScanListNameField - 1;

struct TargetNode {
    uint16_t flags = 0;
    char* name = nullptr;  // the node's name buffer (name size bytes)
    uint8_t depth = 0;     // 0 for a drive
    uint32_t value = 0;    // a spare value, 0 in this system
    TargetNode* previous = nullptr;
    TargetNode* next = nullptr;

    uint16_t kind() const { return flags & kNodeKindMask; }
    bool IsFile() const { return kind() == kKindFile; }
    bool IsDrive() const { return depth == 0; }
    bool Selected() const { return (flags & kNodeSelected) != 0; }
    bool Partial() const { return (flags & kNodePartial) != 0; }
    bool Hidden() const { return (flags & kNodeHidden) != 0; }
    bool Expanded() const { return (flags & kNodeExpanded) != 0; }
    bool ListedOnly() const { return (flags & kNodeListedOnly) != 0; }
};

// One line of the list as GetVisibleLines fills it. connectors[j] is the
// drawing of level j + 1 (0 nothing, 1 a vertical line passing by, 2 a tee,
// 3 a corner); a drive line has none.
constexpr size_t kVisibleNameSize = 256;
struct VisibleLine {
    uint16_t flags = 0;  // 0 for a line past the end of the list
    char name[kVisibleNameSize] = {};
    uint8_t depth = 0;
    uint8_t connectors[256] = {};
    uint32_t value = 0;
};

// A directory search in progress; the host keeps what it needs in `handle`.
struct TreeSearch {
    void* handle = nullptr;
    uintptr_t data = 0;
};

class ScanTargetTree;

// What the tree needs from outside. The scan window supplies it.
class TreeHost {
public:
    virtual ~TreeHost() = default;

    // Memory blocks (sizes below 65,536 bytes for the node blocks; the
    // memory-reserve probe asks for 15 KB). The default uses the heap.
    virtual void* Allocate(size_t size);
    virtual void Release(void* block);

    // The scan-list file: bytes written or read (0 at the end or on error).
    virtual size_t WriteFile(intptr_t file, const uint8_t* bytes, size_t count) = 0;
    virtual size_t ReadFile(intptr_t file, uint8_t* bytes, size_t count) = 0;

    // The drives, by letter ('A' = index 0): kind code 64 (removable), 80
    // (fixed) or 96 (remote, CD-ROM or RAM disk); 0 for a letter without a
    // drive or a drive of another type.
    virtual void GetDrives(uint8_t kinds[26]) = 0;

    // A directory search that includes hidden, system and directory entries:
    // kEntryNone when nothing (more) matches, else kEntryFile or
    // kEntryDirectory with the entry's name alone in `name`. "." and ".."
    // may be returned; the tree skips names that begin with a dot.
    virtual int FindFirst(const char* pattern, TreeSearch& search, std::string& name) = 0;
    virtual int FindNext(TreeSearch& search, std::string& name) = 0;
    virtual void FindClose(TreeSearch& search) = 0;

    // The walker's calls, in this order for each target: StartDrive before
    // the first target of each drive (0x4010 or 0x8000 stops the walk), then
    // StartScanTarget (kTreeStopped stops it).
    virtual uint16_t StartDrive(ScanTargetTree& tree, char letter, uint16_t kind) = 0;
    virtual int StartScanTarget(ScanTargetTree& tree, const char* path, int isDirectory, int zero,
                                uint16_t kind) = 0;

    // Every drive of a kind (bit 1 removable, 2 fixed, 4 other) became
    // ticked (allTicked 1) or not (0).
    virtual void ReportDriveKind(ScanTargetTree& tree, int kindBit, int allTicked) = 0;
};

class ScanTargetTree {
public:
    ScanTargetTree(const ScanTargetTree&) = delete;
    ScanTargetTree& operator=(const ScanTargetTree&) = delete;

    // ---- selection and outline ------------------------------------------
    // Ticks or unticks the cursor node (tri-state rules: the state climbs to
    // the parents; unticking a listed-only node removes it).
    int ToggleSelection();
    // Opens or closes the cursor node; 20 for a file. Opening lists the
    // directory (directories first, then files, each by name ignoring case;
    // files only when AcceptsFile takes them) and merges the listing with
    // the children already present; closing keeps only the nodes that carry
    // selection information below a partial node, and listed-only nodes.
    int ToggleExpansion();
    // Ticks (tick true) or unticks every drive of `kind` (0x40, 0x50, 0x60)
    // with all its visible nodes; its hidden nodes are released.
    int SelectDrivesOfKind(uint16_t kind, bool tick);
    // Ticks the drive named by the letter and ":" (any case) unless its kind
    // is 0x60; returns its kind, or 20 when there is no such drive.
    int SelectDrive(char letter);
    // Bit 1: a removable drive exists, bit 2 a fixed one, bit 4 another.
    int GetDriveKinds() const;
    // 0 when some node is selected, else 120.
    int AnySelected() const;

    // ---- masks ------------------------------------------------------------
    // Replaces both mask lists (each zero-terminated texts closed by an empty
    // text inside `size` bytes; null for none), then reloads the opened
    // drives and directories so that the new masks apply. 20 when a list is
    // not closed inside its field (the masks read before its end apply).
    int SetMasks(const char* inclusion, size_t inclusionSize, const char* exclusion,
                 size_t exclusionSize);
    // True when the inclusion masks accept the name part of `nameOrPath` and
    // the exclusion masks do not.
    bool AcceptsFile(const char* nameOrPath) const;

    // ---- window of lines ----------------------------------------------------
    int SetWindowLines(uint16_t lines);  // 20 for 0
    int SetCursorLine(uint16_t line);    // 20 beyond the window or the list
    // Fills one record per window line from the window top, then a record
    // with flags 0; `count` must be at least window lines + 1 (else 20).
    // 40 when the list ended before the window was full.
    int GetVisibleLines(VisibleLine* records, size_t count) const;
    int CursorDown();  // 40 when the cursor is on the last line of the list
    int CursorUp();
    int PageDown();
    int PageUp();
    int GotoFirst();
    int GotoLast();
    int GotoIndex(uint32_t index);
    uint32_t GetVisibleCount() const;
    uint32_t GetCursorIndex() const;
    uint16_t GetCursorLine() const;
    uint16_t GetWindowLines() const { return lines_; }
    // Moves the cursor to the next visible line whose name begins with the
    // letter (ASCII, any case); 1 found, 0 not.
    int FindByLetter(char letter);

    // ---- scan-list file -----------------------------------------------------
    // Writes the selection: a record for each selected or partial node in
    // outline order, nothing below a selected drive or directory. 30 when a
    // write is short (the file then holds the records written so far).
    int WriteScanList(intptr_t file);
    // Replaces the tree by the drives and the selection read from the file,
    // then reloads. Records are checked before anything is built from them:
    // a record whose kind, depth or name is not sound (a depth jump, a child
    // of a file, a name with '\\', '/', ':', '*', '?' or a control
    // character, "." or "..", a path longer than the path size) ends the
    // reading; what was read before it stays and the result is 20.
    int ReadScanList(intptr_t file);

    // ---- walker ---------------------------------------------------------------
    // Starts a walk at the first node (an earlier walk is ended); 10 when
    // the walker cannot be made.
    int StartWalk();
    // Hands the next selected target to the host (StartDrive before the
    // first target of a drive, then StartScanTarget): 0 one target given;
    // 80 stopped by the host; 110 the walk is finished; 120 nothing was
    // selected; 20 when no walk is under way. The walk ends itself on 80,
    // 110 and 120. A ticked drive or directory is one target (its path ends
    // in a backslash: "C:\", "C:\DOS\"); below a partial node each ticked
    // node is its own target.
    int NextScanTarget();
    // Ends the walk under way, if any (a stopped scan, a closed window).
    void EndWalk();
    bool Walking() const { return walker_ != nullptr; }

    // ---- host record ------------------------------------------------------------
    void SetHostRecord(void* record) { hostRecord_ = record; }
    void* GetHostRecord() const { return hostRecord_; }

    // ---- inspection (drawing, tests) --------------------------------------------
    const TargetNode* FirstNode() const { return first_; }
    const TargetNode* CursorNode() const { return cursor_; }
    size_t NodeCount() const { return nodeCount_; }
    // The node's path as described above; false when the node is null.
    bool PathOf(const TargetNode* node, std::string& path) const;
    // The node at a path ("C:", "C:\DOS", any case), or null.
    const TargetNode* FindPath(const char* path) const;
    uint8_t CheckBoxState() const { return checkState_; }

private:
    friend int ZorvFileInitialize(ScanTargetTree**, uint16_t, uint16_t, uint16_t, uint16_t, int,
                                  TreeHost*);
    friend void ZorvFileTerminate(ScanTargetTree*);

    struct Block {
        Block* next;
        TargetNode* nodes;
    };
    struct Walker {
        uint8_t started[256];
        bool found;
        TargetNode* next;
    };
    struct Listed {
        std::string name;
        int kind;  // kEntryFile or kEntryDirectory
    };
    struct ReadRecord;

    ScanTargetTree(TreeHost* host, uint16_t nameSize, uint16_t pathSize, uint16_t nodesPerBlock);
    ~ScanTargetTree();

    // Nodes and memory.
    bool AddBlock();
    void ReleaseBlocks();
    TargetNode* AllocNode();
    TargetNode* InsertAfter(TargetNode* after, uint16_t flags, const char* name, uint8_t depth,
                            uint32_t value);
    TargetNode* InsertBefore(TargetNode* before, uint16_t flags, const char* name, uint8_t depth,
                             uint32_t value);
    void Link(TargetNode* node, TargetNode* after);
    void ReleaseNode(TargetNode* node);
    void ReleaseSubtree(TargetNode* node);
    int BuildDrives();

    // Structure.
    static TargetNode* AfterSubtree(const TargetNode* node);
    static TargetNode* LastOfSubtree(TargetNode* node);
    static TargetNode* Parent(const TargetNode* node);
    static bool HasLaterSibling(const TargetNode* node);
    static bool SubtreeHasListedOnly(const TargetNode* node);
    bool FitsPath(const std::string& path, bool listable) const;
    TargetNode* FindPathNode(const std::string& path) const;

    // Disk.
    bool ListDirectory(const TargetNode* node, std::vector<Listed>& out);
    bool ExistsOnDisk(const TargetNode* node);

    // Selection and outline.
    void ToggleNode(TargetNode* node);
    void ClimbFrom(TargetNode* node);
    bool AllBelowSelected(const TargetNode* node, const TargetNode* except) const;
    void UpdateDriveKinds();
    int OpenNode(TargetNode* node);
    void CloseNode(TargetNode* node);
    int Reload();

    // Window.
    bool Visible(const TargetNode* n) const { return n && !n->Hidden(); }
    TargetNode* NextVisible(const TargetNode* n) const;
    TargetNode* PrevVisible(const TargetNode* n) const;
    TargetNode* FirstVisible() const;
    TargetNode* LastVisible() const;
    uint32_t IndexOf(const TargetNode* n) const;
    TargetNode* NodeAtIndex(uint32_t index) const;
    void SetCursor(TargetNode* n);
    void SetCursorLineTo(TargetNode* n, uint32_t line);
    void Normalize();
    uint32_t ScrollDown(uint32_t amount);
    uint32_t ScrollUp(uint32_t amount);
    void FillLine(const TargetNode* n, VisibleLine& line) const;

    // Scan list.
    bool ReadOne(intptr_t file, ReadRecord& rec, bool& bad);
    bool ReadDriveEntries(intptr_t file, TargetNode* drive, bool listedOnlyDrive, ReadRecord& rec,
                          bool& have, bool& bad, int& result);
    void PromotePartial();

    TreeHost* host_;
    uint16_t nameSize_;
    uint16_t pathSize_;
    uint16_t nodesPerBlock_;
    uint16_t reserveKb_ = kMemoryReserveKb;
    TargetNode* first_ = nullptr;
    size_t nodeCount_ = 0;
    TargetNode* freeList_ = nullptr;
    size_t freeCount_ = 0;
    Block* blocks_ = nullptr;
    TargetNode* cursor_ = nullptr;
    TargetNode* top_ = nullptr;
    uint16_t lines_ = kInitialWindowLines;
    MaskList inclusion_;
    MaskList exclusion_;
    uint8_t checkState_ = 0;
    void* hostRecord_ = nullptr;
    Walker* walker_ = nullptr;
    uint32_t walkGeneration_ = 0;
};

// Creates a tree with the drives as its first level. Zero sizes take the
// defaults (name 13, path 256, find record 272, 16 nodes per block); the
// name size is the buffer of each node's name (names longer than
// min(name size, 256) - 1 characters are not listed). Results: 0 (*out
// holds the tree); 50 when nodes per block x (name size + 19) exceeds
// 65,535; 20 for a mode other than 0 or 1, a null `out` or host; 10 out of
// memory; 90 no drive of a known kind. On failure *out is null.
int ZorvFileInitialize(ScanTargetTree** out, uint16_t nameSize, uint16_t pathSize,
                       uint16_t findRecordSize, uint16_t nodesPerBlock, int mode, TreeHost* host);
// Releases the tree, its walker, masks and blocks. Null does nothing.
void ZorvFileTerminate(ScanTargetTree* tree);

}  // namespace av::desk
