// The window of lines of the scan-target tree: the cursor, the window top,
// scrolling, the visible line records with their connectors, and the search
// by first letter. The cursor and the window top are nodes; their line
// numbers are counted from the list each time, so a change of the outline
// never leaves them pointing at a wrong line.
#include <algorithm>
#include <cstring>

#include "target_tree.h"
#include "tree_text.h"

namespace av::desk {

// Moves a cursor and a window of lines_ lines over the linked list of tree nodes. Hidden nodes
// stay in the list, so movement goes through helpers that skip them, and positions are counts of
// visible nodes from first_. Scrolling, paging and searching share cursor_, top_ and lines_, and
// keep the cursor between the top and the last window line. Normalize restores that rule after the
// outline has changed, and GetVisibleLines then turns the window into records for drawing.
TargetNode* ScanTargetTree::NextVisible(const TargetNode* n) const {
    for (TargetNode* p = n ? n->next : nullptr; p; p = p->next) {
        if (!p->Hidden()) return p;
    }
    return nullptr;
}

TargetNode* ScanTargetTree::PrevVisible(const TargetNode* n) const {
    for (TargetNode* p = n ? n->previous : nullptr; p; p = p->previous) {
        if (!p->Hidden()) return p;
    }
    return nullptr;
}

TargetNode* ScanTargetTree::FirstVisible() const {
    if (!first_ || !first_->Hidden()) return first_;
    return NextVisible(first_);
}

TargetNode* ScanTargetTree::LastVisible() const {
    TargetNode* last = nullptr;
    for (TargetNode* p = first_; p; p = p->next) {
        if (!p->Hidden()) last = p;
    }
    return last;
}

// Counts the visible nodes ahead of n, so a hidden n gets the index of the next visible line. A
// null n runs to the end and gives the full count.
uint32_t ScanTargetTree::IndexOf(const TargetNode* n) const {
    uint32_t index = 0;
    for (const TargetNode* p = first_; p && p != n; p = p->next) {
        if (!p->Hidden()) ++index;
    }
    return index;
}

// Returns null when the index is past the last visible line; callers that cannot accept null limit
// the index to count - 1 first.
TargetNode* ScanTargetTree::NodeAtIndex(uint32_t index) const {
    for (TargetNode* p = FirstVisible(); p; p = NextVisible(p)) {
        if (index-- == 0) return p;
    }
    return nullptr;
}

uint32_t ScanTargetTree::GetVisibleCount() const {
    uint32_t count = 0;
    for (const TargetNode* p = first_; p; p = p->next) {
        if (!p->Hidden()) ++count;
    }
    return count;
}

uint32_t ScanTargetTree::GetCursorIndex() const { return cursor_ ? IndexOf(cursor_) : 0; }

uint16_t ScanTargetTree::GetCursorLine() const {
    if (!cursor_ || !top_) return 0;
    // Cannot go below zero as long as the top is not below the cursor.
    return uint16_t(IndexOf(cursor_) - IndexOf(top_));
}

// Keeps the cursor flag on one node at a time by clearing the old one first. The old node must
// still exist, as its flags are written.
void ScanTargetTree::SetCursor(TargetNode* n) {
    if (cursor_) cursor_->flags &= uint16_t(~kNodeCursor);
    cursor_ = n;
    if (cursor_) cursor_->flags |= kNodeCursor;
}

// Puts n on the wanted window line by walking up from it to find the top. The walk stops at lines_
// - 1 steps or at the start of the list, so n may end up higher than asked.
void ScanTargetTree::SetCursorLineTo(TargetNode* n, uint32_t line) {
    SetCursor(n);
    TargetNode* t = n;
    for (uint32_t i = 0; i < line && i + 1 < lines_; ++i) {
        TargetNode* up = PrevVisible(t);
        if (!up) break;
        t = up;
    }
    top_ = t;
}

void ScanTargetTree::Normalize() {
    if (!first_) {
        // Set directly, because SetCursor would write to the old cursor node.
        cursor_ = top_ = nullptr;
        return;
    }
    // A cursor hidden by closing a directory goes to the nearest visible line above it, or to the
    // first line if there is none.
    if (!cursor_ || cursor_->Hidden()) {
        TargetNode* c = cursor_ ? PrevVisible(cursor_) : nullptr;
        SetCursor(c ? c : FirstVisible());
    }
    if (!top_ || top_->Hidden()) {
        TargetNode* t = top_ ? PrevVisible(top_) : nullptr;
        top_ = t ? t : FirstVisible();
    }
    // Counted after both nodes are known to be visible. With 10 lines, top 0 and cursor 12, the
    // top moves to 12 - 10 + 1 = 3.
    uint32_t ci = IndexOf(cursor_);
    uint32_t ti = IndexOf(top_);
    if (ci < ti) top_ = cursor_;
    else if (ci >= ti + lines_) top_ = NodeAtIndex(ci - lines_ + 1);
}

// Returns how far the window really moved. With 37 lines, a window of 10 and the top at 20, asking
// for 9 gives 7, as the top stops at 27.
uint32_t ScanTargetTree::ScrollDown(uint32_t amount) {
    const uint32_t count = GetVisibleCount();
    const uint32_t ti = IndexOf(top_);
    const uint32_t line = IndexOf(cursor_) - ti;
    const uint32_t maxTop = count > lines_ ? count - lines_ : 0;
    // A top already past maxTop stays put; pulling it back would make the unsigned difference
    // below wrap.
    uint32_t newTop = ti < maxTop ? std::min(ti + amount, maxTop) : ti;
    uint32_t moved = newTop - ti;
    top_ = NodeAtIndex(newTop);
    if (line < moved) SetCursor(top_);
    return moved;
}

uint32_t ScanTargetTree::ScrollUp(uint32_t amount) {
    const uint32_t count = GetVisibleCount();
    const uint32_t ti = IndexOf(top_);
    const uint32_t line = IndexOf(cursor_) - ti;
    uint32_t newTop = ti >= amount ? ti - amount : 0;
    uint32_t moved = ti - newTop;
    top_ = NodeAtIndex(newTop);
    // The cursor keeps its node unless that slid out below the window; then it takes the last
    // window line or, in a short list, the last entry.
    if (line + moved >= lines_) SetCursor(NodeAtIndex(std::min(newTop + lines_ - 1, count - 1)));
    return moved;
}

int ScanTargetTree::SetWindowLines(uint16_t lines) {
    if (lines == 0) return kTreeBadArgument;
    if (!first_) {
        lines_ = lines;
        return kTreeOk;
    }
    if (lines < lines_) {
        uint32_t less = lines_ - lines;
        uint32_t line = GetCursorLine();
        lines_ = lines;
        ScrollDown(line >= less ? less : line);
    } else if (lines > lines_) {
        uint32_t more = lines - lines_;
        lines_ = lines;
        // A growing window gains its new lines above, as far as the list allows.
        ScrollUp(more);
    }
    Normalize();
    return kTreeOk;
}

int ScanTargetTree::SetCursorLine(uint16_t line) {
    if (!first_ || line >= lines_) return kTreeBadArgument;
    TargetNode* n = NodeAtIndex(IndexOf(top_) + line);
    if (!n) return kTreeBadArgument;
    SetCursor(n);
    return kTreeOk;
}

int ScanTargetTree::CursorDown() {
    if (!cursor_) return kTreeEndOfList;
    TargetNode* next = NextVisible(cursor_);
    if (!next) return kTreeEndOfList;
    // Tested before the cursor moves: on the last window line the top must advance too, or the
    // cursor would leave the window.
    if (GetCursorLine() + 1u >= lines_) top_ = NextVisible(top_);
    SetCursor(next);
    return kTreeOk;
}

int ScanTargetTree::CursorUp() {
    if (!cursor_) return kTreeOk;
    TargetNode* prev = PrevVisible(cursor_);
    if (!prev) return kTreeOk;
    if (cursor_ == top_) top_ = prev;
    SetCursor(prev);
    return kTreeOk;
}

int ScanTargetTree::PageDown() {
    if (!cursor_) return kTreeOk;
    const uint32_t count = GetVisibleCount();
    const uint32_t ti = IndexOf(top_);
    const uint32_t line = IndexOf(cursor_) - ti;
    // One line less than the window, so neighbouring pages share a line; a window of one line
    // still moves by one.
    const uint32_t step = lines_ > 1 ? lines_ - 1u : 1u;
    const uint32_t maxTop = count > lines_ ? count - lines_ : 0;
    uint32_t newTop = ti < maxTop ? std::min(ti + step, maxTop) : ti;
    top_ = NodeAtIndex(newTop);
    // The cursor keeps its line within the window. On the last page the top no longer moves, so
    // neither does the cursor.
    SetCursor(NodeAtIndex(std::min(newTop + line, count - 1)));
    return kTreeOk;
}

int ScanTargetTree::PageUp() {
    if (!cursor_) return kTreeOk;
    const uint32_t count = GetVisibleCount();
    const uint32_t ti = IndexOf(top_);
    const uint32_t line = IndexOf(cursor_) - ti;
    const uint32_t step = lines_ > 1 ? lines_ - 1u : 1u;
    uint32_t newTop = ti >= step ? ti - step : 0;
    top_ = NodeAtIndex(newTop);
    SetCursor(NodeAtIndex(std::min(newTop + line, count - 1)));
    return kTreeOk;
}

int ScanTargetTree::GotoFirst() {
    if (!first_) return kTreeOk;
    top_ = FirstVisible();
    SetCursor(top_);
    return kTreeOk;
}

int ScanTargetTree::GotoLast() {
    if (!first_) return kTreeOk;
    // Pages until the top stops moving, then sets the cursor on the last line itself, which paging
    // alone does not reach.
    for (;;) {
        const TargetNode* before = top_;
        PageDown();
        if (top_ == before) break;
    }
    const uint32_t count = GetVisibleCount();
    SetCursor(NodeAtIndex(std::min<uint32_t>(IndexOf(top_) + lines_ - 1, count - 1)));
    return kTreeOk;
}

int ScanTargetTree::GotoIndex(uint32_t index) {
    // The same place as moving the cursor line by line: within the window
    // only the cursor moves; otherwise the window scrolls just far enough.
    if (!first_ || index >= GetVisibleCount()) return kTreeOk;
    const uint32_t ti = IndexOf(top_);
    TargetNode* target = NodeAtIndex(index);
    if (index < ti) top_ = target;
    else if (index >= ti + lines_) top_ = NodeAtIndex(index - lines_ + 1);
    SetCursor(target);
    return kTreeOk;
}

int ScanTargetTree::FindByLetter(char letter) {
    if (!cursor_) return 0;
    const char want = UpperAscii(letter);
    TargetNode* found = nullptr;
    for (TargetNode* p = NextVisible(cursor_); p; p = NextVisible(p)) {
        if (UpperAscii(p->name[0]) == want) {
            found = p;
            break;
        }
    }
    if (!found) return 0;
    const uint32_t fi = IndexOf(found);
    const uint32_t ti = IndexOf(top_);
    // A match lies below the cursor, so the window may need to scroll down but not up.
    if (fi >= ti + lines_) top_ = NodeAtIndex(fi - lines_ + 1);
    SetCursor(found);
    return 1;
}

void ScanTargetTree::FillLine(const TargetNode* n, VisibleLine& line) const {
    line = VisibleLine();
    line.flags = n->flags;
    CopyName(line.name, sizeof line.name, n->name);
    line.depth = n->depth;
    line.value = n->value;
    // Level j + 1 is drawn from the ancestor at that depth (the node itself
    // at its own depth).
    const TargetNode* chain[256] = {};
    // Fills one slot per depth, from the node up to its drive. Slot 0, the drive, is not used
    // below because drives have no connectors.
    for (const TargetNode* p = n; p; p = Parent(p)) chain[p->depth] = p;
    for (int level = 1; level <= n->depth; ++level) {
        bool later = HasLaterSibling(chain[level]);
        // The node's own level gets 2 or 3; a level above it gets 1 if that ancestor has siblings
        // still to come, so its line must pass by, or 0 for a blank.
        if (level == n->depth) line.connectors[level - 1] = later ? 2 : 3;
        else line.connectors[level - 1] = later ? 1 : 0;
    }
}

int ScanTargetTree::GetVisibleLines(VisibleLine* records, size_t count) const {
    if (!records || count < size_t(lines_) + 1) return kTreeBadArgument;
    bool ended = false;
    const TargetNode* p = top_;
    for (uint32_t i = 0; i < lines_; ++i) {
        if (p) {
            FillLine(p, records[i]);
            p = NextVisible(p);
        } else {
            records[i] = VisibleLine();
            ended = true;
        }
    }
    // The closing record is written even when the window is full, which is why the caller must
    // supply lines_ + 1 records.
    records[lines_] = VisibleLine();
    return ended ? kTreeEndOfList : kTreeOk;
}

}  // namespace av::desk
