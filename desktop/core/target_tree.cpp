// The scan-target tree: nodes and their blocks, paths, directory listing,
// tri-state selection, opening and closing, drive kinds, masks and reload.
// The window of lines is in target_window.cpp, the scan-list file in
// scan_list_file.cpp and the walker in scan_walker.cpp.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "target_tree.h"
#include "tree_text.h"

namespace av::desk {

// Returns null on failure instead of throwing; AddBlock and AllocNode test for null and turn it
// into an out-of-memory result.
void* TreeHost::Allocate(size_t size) { return ::operator new(size, std::nothrow); }
void TreeHost::Release(void* block) { ::operator delete(block); }

// ---- creation ---------------------------------------------------------------

ScanTargetTree::ScanTargetTree(TreeHost* host, uint16_t nameSize, uint16_t pathSize,
                               uint16_t nodesPerBlock)
    : host_(host), nameSize_(nameSize), pathSize_(pathSize), nodesPerBlock_(nodesPerBlock) {}

// The walk ends first because the walker points at a node inside the blocks that are released
// next. The blocks go back through host_, so the host must outlive the tree.
ScanTargetTree::~ScanTargetTree() {
    EndWalk();
    ReleaseBlocks();
}

int ZorvFileInitialize(ScanTargetTree** out, uint16_t nameSize, uint16_t pathSize,
                       uint16_t findRecordSize, uint16_t nodesPerBlock, int mode, TreeHost* host) {
    if (out) *out = nullptr;
    if (nameSize == 0) nameSize = kDefaultNameSize;
    if (pathSize == 0) pathSize = kDefaultPathSize;
    if (findRecordSize == 0) findRecordSize = kDefaultFindSize;
    if (nodesPerBlock == 0) nodesPerBlock = kDefaultNodesPerBlock;
    // With the defaults this is 16 * (13 + 19) = 512. With a 256-byte name a node counts 275
    // bytes, so 238 nodes pass (65,450) and 239 are refused (65,725). The test runs before the
    // argument check, so a call that fails both gets 50, not 20.
    if (uint32_t(nodesPerBlock) * (uint32_t(nameSize) + kNodeBytes) > kMaxBlockBytes) {
        return kTreeBlockTooLarge;
    }
    if ((mode != 0 && mode != 1) || !out || !host) return kTreeBadArgument;
    auto* tree = new (std::nothrow) ScanTargetTree(host, nameSize, pathSize, nodesPerBlock);
    if (!tree) return kTreeNoMemory;
    if (!tree->AddBlock()) {
        delete tree;
        return kTreeNoMemory;
    }
    int rc = tree->BuildDrives();
    if (rc != kTreeOk) {
        // The destructor gives back the block and the drives built so far, and *out is still null
        // from the start of the function.
        delete tree;
        return rc;
    }
    *out = tree;
    return kTreeOk;
}

void ZorvFileTerminate(ScanTargetTree* tree) { delete tree; }

// Asks the host for the 26 letters and appends a depth-0 node for each known kind, keeping letter
// order by inserting after the previous drive. The array starts as zeros, so a letter the host
// leaves untouched counts as no drive.
int ScanTargetTree::BuildDrives() {
    uint8_t kinds[26] = {};
    host_->GetDrives(kinds);
    TargetNode* last = nullptr;
    for (int i = 0; i < 26; ++i) {
        uint8_t k = kinds[i];
        if (k != kKindRemovable && k != kKindFixed && k != kKindOther) continue;
        char name[3] = {char('A' + i), ':', 0};
        TargetNode* n = InsertAfter(last, k, name, 0, 0);
        if (!n) return kTreeNoMemory;
        last = n;
    }
    if (!first_) return kTreeNoDrive;
    top_ = first_;
    SetCursor(first_);
    return kTreeOk;
}

// ---- memory -------------------------------------------------------------------

bool ScanTargetTree::AddBlock() {
    const size_t n = nodesPerBlock_;
    // One allocation holds the block header, then n nodes, then n name buffers, so a single
    // Release frees them together. Nodes do not move once made, which is why plain node pointers
    // can be kept in the outline.
    const size_t bytes = sizeof(Block) + n * sizeof(TargetNode) + n * nameSize_;
    void* raw = host_->Allocate(bytes);
    if (!raw) return false;
    auto* block = static_cast<Block*>(raw);
    auto* nodes = reinterpret_cast<TargetNode*>(static_cast<uint8_t*>(raw) + sizeof(Block));
    char* names = reinterpret_cast<char*>(nodes + n);
    block->next = blocks_;
    block->nodes = nodes;
    blocks_ = block;
    for (size_t i = 0; i < n; ++i) {
        TargetNode* node = new (&nodes[i]) TargetNode();
        // The buffer stays with its node for the life of the block: AllocNode and ReleaseNode
        // reset other fields but leave this pointer alone.
        node->name = names + i * nameSize_;
        node->name[0] = 0;
        node->next = freeList_;
        freeList_ = node;
        ++freeCount_;
    }
    return true;
}

// Frees whole blocks without unlinking single nodes, so the list heads, cursor and counts are
// cleared afterwards; they would otherwise refer to freed memory.
void ScanTargetTree::ReleaseBlocks() {
    while (blocks_) {
        Block* next = blocks_->next;
        host_->Release(blocks_);
        blocks_ = next;
    }
    first_ = cursor_ = top_ = freeList_ = nullptr;
    nodeCount_ = freeCount_ = 0;
}

// Takes a node from the free list, growing when one or none is left. With 16 nodes per block the
// sixteenth request already adds a block. If growing fails the call fails, even though one free
// node may remain.
TargetNode* ScanTargetTree::AllocNode() {
    if (freeCount_ <= 1) {
        // Keep some memory for the rest of the program before growing.
        void* probe = host_->Allocate(size_t(reserveKb_) * 1024);
        if (!probe) return nullptr;
        // The probe of reserveKb_ * 1024 = 15,360 bytes only proves that the memory is there; it
        // is returned before the block is requested.
        host_->Release(probe);
        if (!AddBlock()) return nullptr;
    }
    TargetNode* node = freeList_;
    freeList_ = node->next;
    --freeCount_;
    node->flags = 0;
    node->depth = 0;
    node->value = 0;
    node->previous = node->next = nullptr;
    node->name[0] = 0;
    return node;
}

// Splices a node into the outline without checking depth. The caller must choose a place where the
// node's depth fits its neighbours, since position and depth alone define parent and child. A null
// `after` means the head of the list.
void ScanTargetTree::Link(TargetNode* node, TargetNode* after) {
    if (!after) {
        node->previous = nullptr;
        node->next = first_;
        if (first_) first_->previous = node;
        first_ = node;
    } else {
        node->previous = after;
        node->next = after->next;
        if (after->next) after->next->previous = node;
        after->next = node;
    }
    ++nodeCount_;
}

TargetNode* ScanTargetTree::InsertAfter(TargetNode* after, uint16_t flags, const char* name,
                                        uint8_t depth, uint32_t value) {
    TargetNode* node = AllocNode();
    if (!node) return nullptr;
    node->flags = flags;
    node->depth = depth;
    node->value = value;
    CopyName(node->name, nameSize_, name);
    Link(node, after);
    return node;
}

// When `before` is null or the first node, there is no predecessor, and InsertAfter then puts the
// new node at the head of the list.
TargetNode* ScanTargetTree::InsertBefore(TargetNode* before, uint16_t flags, const char* name,
                                         uint8_t depth, uint32_t value) {
    return InsertAfter(before ? before->previous : nullptr, flags, name, depth, value);
}

// Unlinks one node and returns it to the free list. Descendants are not touched, so a node that
// still has some must go through ReleaseSubtree, or they would fall under whatever precedes them.
void ScanTargetTree::ReleaseNode(TargetNode* node) {
    if (node == first_ && !node->next) return;  // the list never becomes empty
    // A walk may be under way while the tree changes; it moves on to the following node instead of
    // holding a recycled one.
    if (walker_ && walker_->next == node) walker_->next = node->next;
    if (cursor_ == node) {
        // Cursor and window top are moved while the node is still linked, because their
        // replacement is looked up from its place in the list. The line above is preferred over
        // the one below.
        TargetNode* c = PrevVisible(node);
        if (!c) c = NextVisible(node);
        SetCursor(c);
    }
    if (top_ == node) {
        TargetNode* t = PrevVisible(node);
        top_ = t ? t : NextVisible(node);
    }
    if (node->previous) node->previous->next = node->next;
    else first_ = node->next;
    if (node->next) node->next->previous = node->previous;
    --nodeCount_;
    node->flags = 0;
    node->previous = nullptr;
    node->next = freeList_;
    freeList_ = node;
    ++freeCount_;
}

// Releases from the last descendant back to the root, so a parent is not removed while children
// still hang below it.
void ScanTargetTree::ReleaseSubtree(TargetNode* node) {
    TargetNode* last = LastOfSubtree(node);
    for (;;) {
        // Both values are read before the release, which clears `previous` and puts the node on
        // the free list.
        TargetNode* before = last->previous;
        bool root = last == node;
        ReleaseNode(last);
        if (root) break;
        last = before;
    }
}

// ---- structure ------------------------------------------------------------------

TargetNode* ScanTargetTree::AfterSubtree(const TargetNode* node) {
    // The first later node that is not deeper lies outside the subtree. It may be a sibling or
    // belong to a higher level. Started at a drive, repeated calls step from drive to drive.
    TargetNode* p = node->next;
    while (p && p->depth > node->depth) p = p->next;
    return p;
}

TargetNode* ScanTargetTree::LastOfSubtree(TargetNode* node) {
    TargetNode* p = node;
    while (p->next && p->next->depth > node->depth) p = p->next;
    return p;
}

// In outline order the parent is the nearest earlier node with a smaller depth. For depths 0, 1,
// 2, 2 the last node skips its sibling and the depth-1 node is returned.
TargetNode* ScanTargetTree::Parent(const TargetNode* node) {
    if (!node || node->depth == 0) return nullptr;
    TargetNode* p = node->previous;
    while (p && p->depth >= node->depth) p = p->previous;
    return p;
}

// The node after the subtree is a sibling only at equal depth; a smaller depth means the parent's
// own subtree has ended.
bool ScanTargetTree::HasLaterSibling(const TargetNode* node) {
    const TargetNode* after = AfterSubtree(node);
    return after && after->depth == node->depth;
}

bool ScanTargetTree::SubtreeHasListedOnly(const TargetNode* node) {
    for (const TargetNode* p = node; p && (p == node || p->depth > node->depth); p = p->next) {
        if (p->ListedOnly()) return true;
    }
    return false;
}

bool ScanTargetTree::PathOf(const TargetNode* node, std::string& path) const {
    path.clear();
    if (!node) return false;
    std::vector<const TargetNode*> chain;
    for (const TargetNode* p = node; p; p = Parent(p)) chain.push_back(p);
    // The chain runs from the node up to its drive, so it is read backwards. The separator is left
    // out after the last part: a drive alone gives "C:", and a file gives "C:\DOS\EDIT.COM".
    for (size_t i = chain.size(); i-- > 0;) {
        path += chain[i]->name;
        if (i) path += '\\';
    }
    return true;
}

bool ScanTargetTree::FitsPath(const std::string& path, bool listable) const {
    // A drive or directory must leave room for "\*.*" (its listing pattern
    // and the walker's trailing backslash); every path its terminator.
    static constexpr size_t kPatternTail = 4;
    // "C:\DOS" as a directory needs 6 + 1 + 4 = 11 bytes. With a path size of 256, a directory
    // path may have 251 characters and a file path 255.
    size_t need = path.size() + 1 + (listable ? kPatternTail : 0);
    return need <= pathSize_;
}

// Splits the path at backslashes and descends one level per part, ignoring case. Hidden nodes are
// found too, so a caller that needs a visible line must test for that, as Reload does.
TargetNode* ScanTargetTree::FindPathNode(const std::string& path) const {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('\\', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos
                                                                      : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    TargetNode* node = nullptr;
    for (TargetNode* p = first_; p; p = AfterSubtree(p)) {
        if (EqualNoCase(p->name, parts[0].c_str())) {
            node = p;
            break;
        }
    }
    for (size_t i = 1; node && i < parts.size(); ++i) {
        TargetNode* found = nullptr;
        // The scan covers the whole subtree but compares direct children only; a deeper node of
        // the same name is not a match for this part.
        for (TargetNode* c = node->next; c && c->depth > node->depth; c = c->next) {
            if (c->depth == node->depth + 1 && EqualNoCase(c->name, parts[i].c_str())) {
                found = c;
                break;
            }
        }
        node = found;
    }
    return node;
}

const TargetNode* ScanTargetTree::FindPath(const char* path) const {
    return path ? FindPathNode(path) : nullptr;
}

// ---- disk -------------------------------------------------------------------------

bool ScanTargetTree::ListDirectory(const TargetNode* node, std::vector<Listed>& out) {
    out.clear();
    std::string path;
    PathOf(node, path);
    // On this failure `out` is already empty, so a caller that ignores the result sees a directory
    // without entries.
    if (!FitsPath(path, true)) return false;
    // The default name size of 13 allows 12 characters, the length of an 8.3 name (8 + 1 + 3).
    const size_t maxName = std::min<size_t>(nameSize_ - 1, kMaxNodeName);
    std::string pattern = path + "\\*.*";
    TreeSearch search;
    std::string name;
    for (int kind = host_->FindFirst(pattern.c_str(), search, name); kind != kEntryNone;
         kind = host_->FindNext(search, name)) {
        if (name.empty() || name[0] == '.' || name.size() > maxName) continue;
        if (!IsPlainNodeName(name.c_str())) continue;
        bool dir = kind == kEntryDirectory;
        if (!FitsPath(path + "\\" + name, dir)) continue;
        out.push_back({name, dir ? kEntryDirectory : kEntryFile});
    }
    host_->FindClose(search);
    // OpenNode inserts new nodes in this order, so the sort decides the order of the lines. Names
    // that compare equal keep the order in which the host returned them.
    std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
        if (a.kind != b.kind) return a.kind == kEntryDirectory;
        return CompareNoCase(a.name.c_str(), b.name.c_str()) < 0;
    });
    return true;
}

// A file is searched by its own path, a drive or directory by its contents. The names found are
// not examined, so an entry such as "." is enough to count as present.
bool ScanTargetTree::ExistsOnDisk(const TargetNode* node) {
    std::string pattern;
    PathOf(node, pattern);
    if (!node->IsFile()) pattern += "\\*.*";
    TreeSearch search;
    std::string name;
    int kind = host_->FindFirst(pattern.c_str(), search, name);
    host_->FindClose(search);
    return kind != kEntryNone;
}

// ---- selection ----------------------------------------------------------------------

bool ScanTargetTree::AllBelowSelected(const TargetNode* node, const TargetNode* except) const {
    // Stays false when nothing lies below, so a partial node without children is not turned into a
    // ticked one.
    bool any = false;
    for (const TargetNode* p = node->next; p && p->depth > node->depth; p = p->next) {
        if (p == except) continue;
        if (!p->Selected() || p->Partial()) return false;
        any = true;
    }
    return any;
}

// Carries the new state of `node` up to its drive. At each level it is combined with the states of
// the siblings: equal states pass to the parent, mixed ones make it partial. The node itself must
// already hold its final state.
void ScanTargetTree::ClimbFrom(TargetNode* node) {
    enum { kUnselected = 0, kSelected = 1, kPartial = 2 };
    int c = node->Selected() ? kSelected : kUnselected;
    for (TargetNode* child = node; child->depth > 0;) {
        TargetNode* parent = Parent(child);
        if (!parent) break;
        bool anySelected = false, anyUnselected = false, anyPartial = false;
        for (TargetNode* s = parent->next; s && s->depth > parent->depth; s = s->next) {
            if (s == child || s->depth != child->depth) continue;
            if (s->Partial()) anyPartial = true;
            else if (s->Selected()) anySelected = true;
            else anyUnselected = true;
        }
        // The siblings alone already make the parent partial, whatever the child became, so
        // neither it nor the levels above change.
        if (anyPartial || (anySelected && anyUnselected)) break;
        bool partial = c == kPartial || (c == kUnselected && anySelected) ||
                       (c == kSelected && anyUnselected);
        if (partial) {
            // A parent that was partial before stays so, and its ancestors were already partial
            // because of it.
            if (parent->Partial()) break;
            parent->flags = uint16_t((parent->flags & ~kNodeSelected) | kNodePartial);
            c = kPartial;
        } else if (c == kUnselected) {
            parent->flags &= uint16_t(~(kNodeSelected | kNodePartial));
        } else {
            parent->flags = uint16_t((parent->flags & ~kNodePartial) | kNodeSelected);
        }
        child = parent;
    }
}

// Flips a node and restores the tick rules around it: descendants follow, ancestors are
// recomputed, and nodes that exist only because they were ticked are dropped. A partial node has
// its selected flag clear, so toggling it ticks it. The call may release `p` itself, and callers
// must not use the pointer afterwards unless they know it stays.
void ScanTargetTree::ToggleNode(TargetNode* p) {
    const bool wasListedOnly = p->ListedOnly();
    // 1. The node and everything below it take the new state.
    if (p->Selected()) {
        for (TargetNode* d = p; d && (d == p || d->depth > p->depth); d = d->next) {
            d->flags &= uint16_t(~(kNodeSelected | kNodePartial));
        }
    } else {
        p->flags = uint16_t((p->flags & ~kNodePartial) | kNodeSelected);
        for (TargetNode* d = p->next; d && d->depth > p->depth;) {
            // The tick covers what is hidden below; a hidden node stays only
            // where a listed-only node below it needs its place in the path.
            if (d->Hidden() && !SubtreeHasListedOnly(d)) {
                // The next node is fetched first, because the release recycles `d` and its
                // descendants.
                TargetNode* after = AfterSubtree(d);
                ReleaseSubtree(d);
                d = after;
                continue;
            }
            d->flags = uint16_t((d->flags & ~kNodePartial) | kNodeSelected);
            d = d->next;
        }
    }
    // 2. The parents follow.
    ClimbFrom(p);

    if (!p->Selected()) {
        // 3. Unticked listed-only nodes leave the tree.
        std::vector<TargetNode*> ancestors;
        // The ancestors are collected before any release, since Parent needs the links of `p`.
        for (TargetNode* a = Parent(p); a; a = Parent(a)) ancestors.push_back(a);
        size_t releasedAncestors = 0;
        bool released = false;
        if (wasListedOnly) {
            ReleaseSubtree(p);
            released = true;
            for (TargetNode* a : ancestors) {
                // An ancestor goes only if it was listed-only as well and has nothing ticked left.
                // The first one that stays ends the climb, as the levels above it still have a
                // child.
                if (!a->ListedOnly() || a->Selected() || a->Partial()) break;
                ReleaseSubtree(a);
                ++releasedAncestors;
            }
        } else {
            for (TargetNode* d = p->next; d && d->depth > p->depth;) {
                if (d->ListedOnly()) {
                    TargetNode* after = AfterSubtree(d);
                    ReleaseSubtree(d);
                    d = after;
                } else {
                    d = d->next;
                }
            }
        }
        TargetNode* remaining =
            releasedAncestors < ancestors.size() ? ancestors[releasedAncestors] : nullptr;
        // The released node may have been the only unticked one. If a parent holds ticked A and
        // listed-only B, unticking B makes it partial; once B is gone everything below is ticked,
        // so the parent becomes ticked too.
        if (released && remaining && remaining->Partial() && AllBelowSelected(remaining, nullptr)) {
            ToggleNode(remaining);
        }
        // 4. Files the masks refuse are only in the list because a scan list
        // named them: unticked, they go.
        if (!wasListedOnly) {
            if (!p->IsFile()) {
                for (TargetNode* d = p->next; d && d->depth > p->depth;) {
                    TargetNode* next = d->next;
                    if (d->IsFile() && !AcceptsFile(d->name)) ReleaseNode(d);
                    d = next;
                }
            } else if (!AcceptsFile(p->name)) {
                TargetNode* parent = Parent(p);
                // The parent is judged without `p`, which is still linked but about to go. If the
                // rest is ticked, the parent is ticked first and `p` released after, while its
                // links can still lead to the parent.
                if (parent && parent->Partial() && AllBelowSelected(parent, p)) ToggleNode(parent);
                ReleaseNode(p);
            }
        }
    }
    // 5. The drive boxes follow.
    UpdateDriveKinds();
}

// Compares the state of the drives with the bits last reported and calls the host only on a
// change. A partial drive counts as not ticked. A nested ToggleNode has already reported its
// change, so the outer call then finds nothing to report.
void ScanTargetTree::UpdateDriveKinds() {
    static constexpr struct {
        uint16_t kind;
        int bit;
    } kKinds[] = {{kKindRemovable, kDriveBitRemovable},
                  {kKindFixed, kDriveBitFixed},
                  {kKindOther, kDriveBitOther}};
    for (const auto& k : kKinds) {
        bool exists = false, all = true;
        for (TargetNode* d = first_; d; d = AfterSubtree(d)) {
            if (d->kind() != k.kind) continue;
            exists = true;
            if (!d->Selected()) all = false;
        }
        // With no drive of this kind the bit keeps its value and nothing is reported.
        if (!exists) continue;
        bool shown = (checkState_ & k.bit) != 0;
        if (shown != all) {
            checkState_ = uint8_t(checkState_ ^ k.bit);
            host_->ReportDriveKind(*this, k.bit, all ? 1 : 0);
        }
    }
}

int ScanTargetTree::ToggleSelection() {
    if (!cursor_) return kTreeBadArgument;
    ToggleNode(cursor_);
    Normalize();
    return kTreeOk;
}

// Sets the flags directly instead of toggling, so drives already in the wanted state are
// unaffected. No climb to parents is needed because whole drives are set from the top down.
int ScanTargetTree::SelectDrivesOfKind(uint16_t kind, bool tick) {
    const uint16_t set = tick ? kNodeSelected : 0;
    for (TargetNode* d = first_; d;) {
        if (d->kind() != kind) {
            d = AfterSubtree(d);
            continue;
        }
        d->flags = uint16_t((d->flags & ~(kNodeSelected | kNodePartial)) | set);
        TargetNode* c = d->next;
        while (c && c->depth > 0) {
            if (c->Hidden()) {
                TargetNode* after = AfterSubtree(c);
                ReleaseSubtree(c);
                c = after;
                continue;
            }
            c->flags = uint16_t((c->flags & ~(kNodeSelected | kNodePartial)) | set);
            c = c->next;
        }
        d = c;
    }
    UpdateDriveKinds();
    Normalize();
    return kTreeOk;
}

// Only ever ticks: a drive already ticked is left alone, since toggling would untick it, and a
// partial one becomes fully ticked. A drive of kind 0x60 is recognised and its kind returned, but
// it is not ticked.
int ScanTargetTree::SelectDrive(char letter) {
    char name[3] = {letter, ':', 0};
    for (TargetNode* d = first_; d; d = AfterSubtree(d)) {
        if (d->ListedOnly() || !EqualNoCase(d->name, name)) continue;
        if (d->kind() != kKindOther && !d->Selected()) {
            ToggleNode(d);
            Normalize();
        }
        return d->kind();
    }
    return kTreeBadArgument;
}

// Leaves out drives known only from a scan list, because they are not present on this machine.
int ScanTargetTree::GetDriveKinds() const {
    int bits = 0;
    for (const TargetNode* d = first_; d; d = AfterSubtree(d)) {
        if (d->ListedOnly()) continue;
        if (d->kind() == kKindRemovable) bits |= kDriveBitRemovable;
        else if (d->kind() == kKindFixed) bits |= kDriveBitFixed;
        else if (d->kind() == kKindOther) bits |= kDriveBitOther;
    }
    return bits;
}

// Hidden nodes count as well, so a ticked file inside a closed partial directory is enough. The
// partial flag alone is not.
int ScanTargetTree::AnySelected() const {
    for (const TargetNode* p = first_; p; p = p->next) {
        if (p->Selected()) return kTreeOk;
    }
    return kTreeNothingSelected;
}

// ---- opening and closing --------------------------------------------------------------

int ScanTargetTree::OpenNode(TargetNode* node) {
    if (node->IsFile() || node->Hidden()) return kTreeBadArgument;
    // Only direct children reappear. CloseNode cleared their expanded flag, so what lies deeper
    // stays hidden until they are opened in turn.
    for (TargetNode* c = node->next; c && c->depth > node->depth; c = c->next) {
        if (c->depth == node->depth + 1) c->flags &= uint16_t(~kNodeHidden);
    }
    node->flags |= kNodeExpanded;
    if (node->depth == 0xFF) return kTreeOk;  // no room for a deeper level

    std::vector<Listed> entries;
    // The result is not used: a failed listing gives no entries, and the node opens with the
    // children it already has.
    ListDirectory(node, entries);

    // The children already present, in order, by upper-cased name.
    std::unordered_map<std::string, std::pair<TargetNode*, size_t>> present;
    size_t ordinal = 0;
    for (TargetNode* c = node->next; c && c->depth > node->depth; c = c->next) {
        // The ordinal is the child's position among its siblings, counted from 1, and is compared
        // with `passed` below.
        if (c->depth == node->depth + 1) present.emplace(UpperName(c->name), std::make_pair(c, ++ordinal));
    }

    TargetNode* insertion = node;
    size_t passed = 0;
    bool filtered = false;
    // New entries inherit a full tick. Below a partial node they come in unticked.
    const uint16_t tick = node->Selected() ? kNodeSelected : 0;
    for (const Listed& e : entries) {
        auto it = present.find(UpperName(e.name.c_str()));
        if (it != present.end()) {
            // Already a child: new entries go after it (and below-it nodes).
            if (it->second.second > passed) {
                insertion = LastOfSubtree(it->second.first);
                passed = it->second.second;
            }
            continue;
        }
        if (e.kind == kEntryFile && !AcceptsFile(e.name.c_str())) {
            filtered = true;
            continue;
        }
        uint16_t kind = e.kind == kEntryDirectory ? kKindDirectory : kKindFile;
        TargetNode* c = InsertAfter(insertion, uint16_t(kind | tick), e.name.c_str(),
                                    uint8_t(node->depth + 1), 0);
        // The children inserted so far stay, and the node remains marked as expanded.
        if (!c) return kTreeNoMemory;
        insertion = c;
    }
    // A directory whose remaining entries are all ticked counts as ticked.
    if (filtered && node->Partial() && AllBelowSelected(node, nullptr)) ToggleNode(node);
    return kTreeOk;
}

// Collapses a node but keeps, hidden, what is needed to remember the selection: ticked or partial
// nodes reached through an unbroken chain of partial ones. Below a fully ticked directory nothing
// needs keeping, because its tick covers the contents.
void ScanTargetTree::CloseNode(TargetNode* node) {
    node->flags &= uint16_t(~kNodeExpanded);
    std::vector<TargetNode*> below;
    std::vector<char> keep;
    bool eligible[256] = {};
    eligible[node->depth] = node->Partial();
    constexpr uint16_t kAlwaysKept =
        kNodeListedOnly | kNodeKeep1000 | kNodeKeep0800 | kNodeKeep0400;
    for (TargetNode* d = node->next; d && d->depth > node->depth; d = d->next) {
        // If C: and DOS are partial and EDIT.COM is ticked, DOS is kept and passes eligibility on,
        // so EDIT.COM is kept too. An unticked file beside it is released. The kept flags override
        // this rule at any level.
        bool k = (eligible[d->depth - 1] && (d->Selected() || d->Partial())) ||
                 (d->flags & kAlwaysKept) != 0;
        eligible[d->depth] = k && d->Partial();
        below.push_back(d);
        keep.push_back(k ? 1 : 0);
    }
    // A kept node keeps its ancestors, so that its path stays whole.
    size_t at[256] = {};
    for (size_t i = 0; i < below.size(); ++i) {
        // In outline order the latest index seen at a smaller depth is this node's ancestor at
        // that level.
        at[below[i]->depth] = i;
        if (!keep[i]) continue;
        for (int level = below[i]->depth - 1; level > node->depth; --level) {
            size_t j = at[level];
            // A kept ancestor has already had its own ancestors marked, so the climb can stop
            // here.
            if (keep[j]) break;
            keep[j] = 1;
        }
    }
    // Runs backwards so that descendants are released before the nodes above them.
    for (size_t i = below.size(); i-- > 0;) {
        if (keep[i]) {
            below[i]->flags = uint16_t((below[i]->flags | kNodeHidden) & ~kNodeExpanded);
        } else {
            ReleaseNode(below[i]);
        }
    }
}

int ScanTargetTree::ToggleExpansion() {
    if (!cursor_ || cursor_->IsFile()) return kTreeBadArgument;
    int rc = kTreeOk;
    if (cursor_->Expanded()) CloseNode(cursor_);
    else rc = OpenNode(cursor_);
    // Runs even after a failed open, since that may already have added or revealed lines.
    Normalize();
    return rc;
}

// ---- masks and reload ----------------------------------------------------------------

bool ScanTargetTree::AcceptsFile(const char* nameOrPath) const {
    return AcceptsName(inclusion_, exclusion_, nameOrPath);
}

int ScanTargetTree::SetMasks(const char* inclusion, size_t inclusionSize, const char* exclusion,
                             size_t exclusionSize) {
    bool ok = inclusion_.Parse(inclusion, inclusion ? inclusionSize : 0);
    // Parse stands before `&& ok` so that the exclusion list is replaced even when the inclusion
    // list was faulty. The reload also runs in both cases, and a parse failure takes precedence
    // over its result.
    ok = exclusion_.Parse(exclusion, exclusion ? exclusionSize : 0) && ok;
    int rc = Reload();
    return ok ? rc : kTreeBadArgument;
}

// Rebuilds open and partial directories from the disk under the current masks. They are remembered
// by path, because closing and reopening releases nodes and would leave pointers stale.
int ScanTargetTree::Reload() {
    if (!first_) return kTreeOk;
    struct Remembered {
        std::string path;
        bool expanded;
    };
    std::vector<Remembered> remembered;
    for (TargetNode* p = first_; p; p = p->next) {
        if (p->IsFile() || !(p->Expanded() || p->Partial())) continue;
        std::string path;
        PathOf(p, path);
        remembered.push_back({path, p->Expanded()});
    }
    std::string cursorPath;
    PathOf(cursor_, cursorPath);
    const uint32_t cursorLine = GetCursorLine();
    const uint32_t cursorIndex = GetCursorIndex();

    int result = kTreeOk;
    for (const Remembered& r : remembered) {
        TargetNode* n = FindPathNode(r.path);
        // Remembered paths are in outline order, so parents are reopened before their children and
        // reveal them. A path that has vanished or is still hidden is skipped.
        if (!n || n->Hidden()) continue;
        int rc = kTreeOk;
        if (r.expanded) {
            // Closing and opening again merges the disk and the new masks.
            if (n->Expanded()) CloseNode(n);
            rc = OpenNode(n);
        } else if (!n->Expanded()) {
            // Opening a closed partial node applies the new masks to its contents, which can turn
            // it into a ticked one. It also reveals partial directories inside it, so they are
            // merged in their turn.
            rc = OpenNode(n);
            n->flags |= kNodeMergeOpened;
        }
        // A failure does not stop the remaining directories; the last error is the one returned.
        if (rc != kTreeOk) result = rc;
    }
    // The temporary closes wait until the merging is done, as an earlier close would hide nested
    // nodes that are still to be processed. CloseNode releases nodes below `p` but not `p`, so its
    // `next` can be read afterwards.
    for (TargetNode* p = first_; p; p = p->next) {
        if (!(p->flags & kNodeMergeOpened)) continue;
        p->flags &= uint16_t(~kNodeMergeOpened);
        if (p->Expanded()) CloseNode(p);
    }

    TargetNode* c = FindPathNode(cursorPath);
    if (!c || c->Hidden()) {
        // The old line is gone, so the cursor takes the same index, limited to the end: index 9 in
        // a list that now has 6 lines becomes 5.
        uint32_t count = GetVisibleCount();
        c = count ? NodeAtIndex(std::min(cursorIndex, count - 1)) : nullptr;
    }
    if (c) SetCursorLineTo(c, cursorLine);
    Normalize();
    return result;
}

}  // namespace av::desk
