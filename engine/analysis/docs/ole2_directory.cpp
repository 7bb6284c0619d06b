// The directory: loading, the tree of entries, lookups by name and the
// pre-order enumeration.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "bytes.h"
#include "doc_io.h"
#include "ole2.h"
#include "ole2_internal.h"
#include "port.h"

namespace av {

using namespace ole2;

namespace {

// Which of a node's links were descended while building the tree.
constexpr AvU8 kLinkLeft = 1, kLinkRight = 2, kLinkChild = 4;

AvU32 NormalizeLink(const DocumentState* d, AvU32 v) { return v == 0 || v >= d->entryCount ? kNoEntry : v; }

// The file offset of directory entry `id`, following the directory chain
// from the last place located.
bool EntryOffset(DocumentState* d, AvU32 id, int64_t* offset) {
    if (id >= d->entryCount) return false;
    const AvI32 ordinal = AvI32(id / (kSectorSize / kEntrySize));
    AvU32 s;
    AvI32 at;
    if (d->cachedDirOrdinal >= 0 && d->cachedDirOrdinal <= ordinal) {
        s = d->cachedDirSector;
        at = d->cachedDirOrdinal;
    } else {
        s = d->firstDirSector;
        at = 0;
    }
    while (at < ordinal) {
        s = NextSector(d, s);
        if (s == kEndOfChain) return false;
        ++at;
    }
    d->cachedDirOrdinal = ordinal;
    d->cachedDirSector = s;
    *offset = SectorOffset(s) + AvU32(id % (kSectorSize / kEntrySize)) * kEntrySize;
    return true;
}

// The parent of a built node (kNoEntry for the root).
AvU32 ParentOf(const DocumentState* d, AvU32 id) { return d->nodes[id].parentId; }

// Builds the tree from the directory copy: every entry reached from the
// root's child through left, right and child links gets its node. An entry
// reached twice (a cycle or a shared sub-tree) fails.
bool BuildTree(DocumentState* d, AvU8* linksDone) {
    AvU8 raw[kEntrySize];
    if (!ReadRawEntry(d, 0, raw) || !FillNode(d, 0, raw, &d->nodes[0])) return false;
    d->nodes[0].mark = 1;
    d->nodes[0].parentId = kNoEntry;
    d->nodes[0].storageId = kNoEntry;
    // The root's own siblings mean nothing: its tree starts at its child.
    linksDone[0] = kLinkLeft | kLinkRight;
    AvU32 cur = 0;
    for (AvU32 guard = 0; guard < 4 * d->entryCount + 4; ++guard) {
        DirectoryNode& n = d->nodes[cur];
        const AvU32 links[3] = {n.leftId, n.rightId, n.childId};
        const AvU8 bits[3] = {kLinkLeft, kLinkRight, kLinkChild};
        bool descended = false;
        for (int i = 0; i < 3 && !descended; ++i) {
            if ((linksDone[cur] & bits[i]) || links[i] == kNoEntry) continue;
            linksDone[cur] |= bits[i];
            const AvU32 next = links[i];
            if (d->nodes[next].mark) return false;  // reached twice
            if (!ReadRawEntry(d, next, raw) || !FillNode(d, next, raw, &d->nodes[next])) return false;
            d->nodes[next].mark = 1;
            d->nodes[next].parentId = cur;
            // Reached through a child link, the entry is held by this node;
            // through a sibling link, by the storage that holds this node.
            d->nodes[next].storageId = bits[i] == kLinkChild ? cur : d->nodes[cur].storageId;
            cur = next;
            descended = true;
        }
        if (descended) continue;
        const AvU32 parent = ParentOf(d, cur);
        if (parent == kNoEntry || parent == 0) return true;
        cur = parent;
    }
    return false;
}

// A node loaded by identifier without the tree.
bool LoadOnDemand(DocumentState* d, AvU32 id, DirectoryNode* out) {
    AvU8 raw[kEntrySize];
    if (!ReadRawEntry(d, id, raw) || !FillNode(d, id, raw, out)) return false;
    out->mark = 1;
    out->parentId = kNoEntry;
    return true;
}

// The current links of entry `id` (the tree's node, or the file's entry).
bool CurrentNode(DocumentState* d, AvU32 id, DirectoryNode* out) {
    if (id >= d->entryCount) return false;
    if (d->nodes) {
        if (!d->nodes[id].mark) return false;
        *out = d->nodes[id];
        return true;
    }
    return LoadOnDemand(d, id, out);
}

// ---- Lookups without the tree ------------------------------------------

// Runs of the simple upper-case mapping of the Basic Multilingual Plane:
// first unit, units in the run, the difference to add, step between units.
struct UpcaseRun {
    AvU16 first;
    AvU16 count;
    AvI32 delta;
    AvU8 step;
};
constexpr UpcaseRun kUpcaseRuns[] = {
    {0x0061, 26, -32, 1}, {0x00B5, 1, 743, 1}, {0x00E0, 23, -32, 1}, {0x00F8, 7, -32, 1}, {0x00FF, 1, 121, 1},
    {0x0101, 24, -1, 2}, {0x0131, 1, -232, 1}, {0x0133, 3, -1, 2}, {0x013A, 8, -1, 2}, {0x014B, 23, -1, 2},
    {0x017A, 3, -1, 2}, {0x017F, 1, -300, 1}, {0x0180, 1, 195, 1}, {0x0183, 2, -1, 2}, {0x0188, 1, -1, 1},
    {0x018C, 1, -1, 1}, {0x0192, 1, -1, 1}, {0x0195, 1, 97, 1}, {0x0199, 1, -1, 1}, {0x019A, 1, 163, 1},
    {0x019E, 1, 130, 1}, {0x01A1, 3, -1, 2}, {0x01A8, 1, -1, 1}, {0x01AD, 1, -1, 1}, {0x01B0, 1, -1, 1},
    {0x01B4, 2, -1, 2}, {0x01B9, 1, -1, 1}, {0x01BD, 1, -1, 1}, {0x01BF, 1, 56, 1}, {0x01C5, 1, -1, 1},
    {0x01C6, 1, -2, 1}, {0x01C8, 1, -1, 1}, {0x01C9, 1, -2, 1}, {0x01CB, 1, -1, 1}, {0x01CC, 1, -2, 1},
    {0x01CE, 8, -1, 2}, {0x01DD, 1, -79, 1}, {0x01DF, 9, -1, 2}, {0x01F2, 1, -1, 1}, {0x01F3, 1, -2, 1},
    {0x01F5, 1, -1, 1}, {0x01F9, 20, -1, 2}, {0x0223, 9, -1, 2}, {0x023C, 1, -1, 1}, {0x023F, 2, 10815, 1},
    {0x0242, 1, -1, 1}, {0x0247, 5, -1, 2}, {0x0250, 1, 10783, 1}, {0x0251, 1, 10780, 1}, {0x0252, 1, 10782, 1},
    {0x0253, 1, -210, 1}, {0x0254, 1, -206, 1}, {0x0256, 2, -205, 1}, {0x0259, 1, -202, 1}, {0x025B, 1, -203, 1},
    {0x025C, 1, 42319, 1}, {0x0260, 1, -205, 1}, {0x0261, 1, 42315, 1}, {0x0263, 1, -207, 1}, {0x0265, 1, 42280, 1},
    {0x0266, 1, 42308, 1}, {0x0268, 1, -209, 1}, {0x0269, 1, -211, 1}, {0x026A, 1, 42308, 1}, {0x026B, 1, 10743, 1},
    {0x026C, 1, 42305, 1}, {0x026F, 1, -211, 1}, {0x0271, 1, 10749, 1}, {0x0272, 1, -213, 1}, {0x0275, 1, -214, 1},
    {0x027D, 1, 10727, 1}, {0x0280, 1, -218, 1}, {0x0282, 1, 42307, 1}, {0x0283, 1, -218, 1}, {0x0287, 1, 42282, 1},
    {0x0288, 1, -218, 1}, {0x0289, 1, -69, 1}, {0x028A, 2, -217, 1}, {0x028C, 1, -71, 1}, {0x0292, 1, -219, 1},
    {0x029D, 1, 42261, 1}, {0x029E, 1, 42258, 1}, {0x0345, 1, 84, 1}, {0x0371, 2, -1, 2}, {0x0377, 1, -1, 1},
    {0x037B, 3, 130, 1}, {0x03AC, 1, -38, 1}, {0x03AD, 3, -37, 1}, {0x03B1, 17, -32, 1}, {0x03C2, 1, -31, 1},
    {0x03C3, 9, -32, 1}, {0x03CC, 1, -64, 1}, {0x03CD, 2, -63, 1}, {0x03D0, 1, -62, 1}, {0x03D1, 1, -57, 1},
    {0x03D5, 1, -47, 1}, {0x03D6, 1, -54, 1}, {0x03D7, 1, -8, 1}, {0x03D9, 12, -1, 2}, {0x03F0, 1, -86, 1},
    {0x03F1, 1, -80, 1}, {0x03F2, 1, 7, 1}, {0x03F3, 1, -116, 1}, {0x03F5, 1, -96, 1}, {0x03F8, 1, -1, 1},
    {0x03FB, 1, -1, 1}, {0x0430, 32, -32, 1}, {0x0450, 16, -80, 1}, {0x0461, 17, -1, 2}, {0x048B, 27, -1, 2},
    {0x04C2, 7, -1, 2}, {0x04CF, 1, -15, 1}, {0x04D1, 48, -1, 2}, {0x0561, 38, -48, 1}, {0x10D0, 43, 3008, 1},
    {0x10FD, 3, 3008, 1}, {0x13F8, 6, -8, 1}, {0x1C80, 1, -6254, 1}, {0x1C81, 1, -6253, 1}, {0x1C82, 1, -6244, 1},
    {0x1C83, 2, -6242, 1}, {0x1C85, 1, -6243, 1}, {0x1C86, 1, -6236, 1}, {0x1C87, 1, -6181, 1}, {0x1C88, 1, 35266, 1},
    {0x1D79, 1, 35332, 1}, {0x1D7D, 1, 3814, 1}, {0x1D8E, 1, 35384, 1}, {0x1E01, 75, -1, 2}, {0x1E9B, 1, -59, 1},
    {0x1EA1, 48, -1, 2}, {0x1F00, 8, 8, 1}, {0x1F10, 6, 8, 1}, {0x1F20, 8, 8, 1}, {0x1F30, 8, 8, 1},
    {0x1F40, 6, 8, 1}, {0x1F51, 4, 8, 2}, {0x1F60, 8, 8, 1}, {0x1F70, 2, 74, 1}, {0x1F72, 4, 86, 1},
    {0x1F76, 2, 100, 1}, {0x1F78, 2, 128, 1}, {0x1F7A, 2, 112, 1}, {0x1F7C, 2, 126, 1}, {0x1FB0, 2, 8, 1},
    {0x1FBE, 1, -7205, 1}, {0x1FD0, 2, 8, 1}, {0x1FE0, 2, 8, 1}, {0x1FE5, 1, 7, 1}, {0x214E, 1, -28, 1},
    {0x2170, 16, -16, 1}, {0x2184, 1, -1, 1}, {0x24D0, 26, -26, 1}, {0x2C30, 48, -48, 1}, {0x2C61, 1, -1, 1},
    {0x2C65, 1, -10795, 1}, {0x2C66, 1, -10792, 1}, {0x2C68, 3, -1, 2}, {0x2C73, 1, -1, 1}, {0x2C76, 1, -1, 1},
    {0x2C81, 50, -1, 2}, {0x2CEC, 2, -1, 2}, {0x2CF3, 1, -1, 1}, {0x2D00, 38, -7264, 1}, {0x2D27, 1, -7264, 1},
    {0x2D2D, 1, -7264, 1}, {0xA641, 23, -1, 2}, {0xA681, 14, -1, 2}, {0xA723, 7, -1, 2}, {0xA733, 31, -1, 2},
    {0xA77A, 2, -1, 2}, {0xA77F, 5, -1, 2}, {0xA78C, 1, -1, 1}, {0xA791, 2, -1, 2}, {0xA794, 1, 48, 1},
    {0xA797, 10, -1, 2}, {0xA7B5, 8, -1, 2}, {0xA7C8, 2, -1, 2}, {0xA7D1, 1, -1, 1}, {0xA7D7, 2, -1, 2},
    {0xA7F6, 1, -1, 1}, {0xAB53, 1, -928, 1}, {0xAB70, 80, -38864, 1}, {0xFF41, 26, -32, 1},
};

// A UTF-16 unit as compound files compare names: in upper case by the
// simple mapping, over all of Unicode (so "\u0131" is "I" and "\u017F"
// is "S").
AvU16 UpperUnit(AvU16 u) {
    if (u < 0x80) return u >= 'a' && u <= 'z' ? AvU16(u - 0x20) : u;
    size_t lo = 0, hi = sizeof kUpcaseRuns / sizeof kUpcaseRuns[0];
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (kUpcaseRuns[mid].first <= u) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return u;
    const UpcaseRun& r = kUpcaseRuns[lo - 1];
    const AvU32 k = AvU32(u - r.first);
    if (k % r.step != 0 || k / r.step >= r.count) return u;
    return AvU16(AvI32(u) + r.delta);
}

// The stored name of a raw entry (length in bytes, terminator included)
// against a wanted name.
bool StoredNameIs(const AvU8* raw, AvU16 storedLength, const EntryName& want) {
    if (storedLength < 2 || storedLength > kMaxStoredName || storedLength % 2 || storedLength / 2u - 1 != want.count)
        return false;
    for (AvU32 i = 0; i < want.count; ++i)
        if (UpperUnit(ReadU16LE(raw + 2 * i)) != UpperUnit(want.units[i])) return false;
    return true;
}

// The folded form of a wanted name, as its stored form would fold.
bool FoldWantedName(const EntryName& want, char* out) {
    AvU8 raw[kMaxStoredName] = {};
    if (want.count == 0 || want.count >= kMaxStoredName / 2) return false;
    for (AvU32 i = 0; i < want.count; ++i) WriteU16LE(raw + 2 * i, want.units[i]);
    return FoldEntryName(raw, AvU16(2 * want.count + 2), out);
}

AvU32 NameHash(const char* name) {
    AvU32 h = 2166136261u;
    for (; *name; ++name) h = (h ^ AvU32(std::toupper(static_cast<unsigned char>(*name)))) * 16777619u;
    return h;
}

bool HasIndex(const DocumentState* d) { return d->index.left != nullptr; }

// Puts entry `id`'s raw bytes into the index (an unreadable entry links to
// nothing and matches no name).
void IndexEntry(DocumentState* d, AvU32 id, const AvU8* raw) {
    DirectoryIndex& x = d->index;
    x.left[id] = x.right[id] = x.child[id] = kNoEntry;
    x.nameHash[id] = 0;
    x.type[id] = 0;
    if (!raw) return;
    x.left[id] = NormalizeLink(d, ReadU32LE(raw + kOffLeft));
    x.right[id] = NormalizeLink(d, ReadU32LE(raw + kOffRight));
    x.child[id] = NormalizeLink(d, ReadU32LE(raw + kOffChild));
    DirectoryNode n;
    if (FillNode(d, id, raw, &n)) {
        x.type[id] = n.type;
        x.nameHash[id] = NameHash(n.name);
    }
}

// Derives holders, storages and children from the links: linear in the
// entries, once per open and again after an entry was rewritten.
bool DeriveIndex(DocumentState* d) {
    DirectoryIndex& x = d->index;
    if (x.derived) return true;
    const AvU32 n = d->entryCount;
    if (!SpendLookups(d, n)) return false;
    for (AvU32 e = 0; e < n; ++e) x.holder[e] = kNoEntry;
    // The first entry in index order that links to an entry holds it.
    for (AvU32 e = 0; e < n; ++e) {
        const AvU32 links[3] = {x.left[e], x.right[e], x.child[e]};
        for (AvU32 v : links)
            if (v != kNoEntry && x.holder[v] == kNoEntry) x.holder[v] = e | (x.child[e] == v ? kViaChild : 0);
    }
    // The storage of an entry: climb holders until one holds it through
    // its child link. Every entry on one climb shares the result; a climb
    // that comes back to itself ends with none. firstChild serves as the
    // climb's stack here.
    constexpr AvU32 kUnknown = 0xFFFFFFFDu, kVisiting = 0xFFFFFFFCu;
    for (AvU32 e = 0; e < n; ++e) x.storage[e] = kUnknown;
    AvU32* stack = x.firstChild;
    for (AvU32 e = 0; e < n; ++e) {
        if (x.storage[e] != kUnknown) continue;
        AvU32 depth = 0, at = e, result = kNoEntry;
        for (;;) {
            if (x.storage[at] == kVisiting) break;
            if (x.storage[at] != kUnknown) {
                result = x.storage[at];
                break;
            }
            x.storage[at] = kVisiting;
            stack[depth++] = at;
            const AvU32 h = x.holder[at];
            if (h == kNoEntry) break;
            if (h & kViaChild) {
                result = h & ~kViaChild;
                break;
            }
            at = h;
        }
        for (AvU32 k = 0; k < depth; ++k) x.storage[stack[k]] = result;
    }
    x.storage[0] = kNoEntry;
    for (AvU32 e = 0; e < n; ++e) x.firstChild[e] = x.nextSibling[e] = kNoEntry;
    for (AvU32 e = n; e-- > 1;) {
        const AvU32 s = x.storage[e];
        if (s == kNoEntry) continue;
        x.nextSibling[e] = x.firstChild[s];
        x.firstChild[s] = e;
    }
    x.derived = true;
    return true;
}

// Reads every entry once into the index; without memory for it, lookups
// scan the directory (within the document's budget).
void BuildIndex(DocumentState* d) {
    const uint64_t bytes = uint64_t(d->entryCount) * kIndexBytesPerEntry;
    if (bytes > 0x7FFFFFFF) return;
    auto* block = static_cast<AvU8*>(DocumentAlloc(d, AvU32(bytes)));
    if (!block) return;
    DirectoryIndex& x = d->index;
    const AvU32 n = d->entryCount;
    AvU32* words = reinterpret_cast<AvU32*>(block);
    x.left = words;
    x.right = words + n;
    x.child = words + 2 * n;
    x.nameHash = words + 3 * n;
    x.holder = words + 4 * n;
    x.storage = words + 5 * n;
    x.firstChild = words + 6 * n;
    x.nextSibling = words + 7 * n;
    x.type = block + 32ull * n;
    x.derived = false;
    AvU8 raw[kEntrySize];
    for (AvU32 e = 0; e < n; ++e) IndexEntry(d, e, ReadRawEntry(d, e, raw) ? raw : nullptr);
}

void ReleaseIndex(DocumentState* d) {
    if (!HasIndex(d)) return;
    DocumentFree(d, d->index.left, AvU32(uint64_t(d->entryCount) * kIndexBytesPerEntry));
    std::memset(static_cast<void*>(&d->index), 0, sizeof d->index);
}

// On demand: the entry whose left, right or child link names `id` (the
// first in index order); kNoEntry when none. *viaChild tells which link.
AvU32 FindLinkHolder(DocumentState* d, AvU32 id, bool* viaChild) {
    if (HasIndex(d)) {
        if (id >= d->entryCount || !DeriveIndex(d)) return kNoEntry;
        const AvU32 h = d->index.holder[id];
        if (h == kNoEntry) return kNoEntry;
        *viaChild = (h & kViaChild) != 0;
        return h & ~kViaChild;
    }
    AvU8 raw[kEntrySize];
    for (AvU32 e = 0; e < d->entryCount; ++e) {
        if (!SpendLookups(d, 1)) return kNoEntry;
        if (!ReadRawEntry(d, e, raw)) continue;
        const AvU32 l = NormalizeLink(d, ReadU32LE(raw + kOffLeft)), r = NormalizeLink(d, ReadU32LE(raw + kOffRight)),
                    c = NormalizeLink(d, ReadU32LE(raw + kOffChild));
        if (l == id || r == id || c == id) {
            *viaChild = c == id;
            return e;
        }
    }
    return kNoEntry;
}

// The storage that holds entry `id`: kNoEntry when none.
AvU32 ParentStorageId(DocumentState* d, AvU32 id) {
    if (id == 0 || id >= d->entryCount) return kNoEntry;
    if (d->nodes) return d->nodes[id].mark ? d->nodes[id].storageId : kNoEntry;
    if (HasIndex(d)) return DeriveIndex(d) ? d->index.storage[id] : kNoEntry;
    AvU32 x = id;
    for (AvU32 guard = 0; guard <= d->entryCount; ++guard) {
        bool viaChild = false;
        const AvU32 p = FindLinkHolder(d, x, &viaChild);
        if (p == kNoEntry) return kNoEntry;
        if (viaChild) return p;
        x = p;
    }
    return kNoEntry;
}

// Calls visit(id) for every entry of the tree that `storageId` holds, in
// the order of a walk of its children's binary tree through left and right
// links only (node, left sub-tree, right sub-tree); stops when visit
// returns true (then true). Tree mode only.
template <typename Visit>
bool WalkTreeChildren(DocumentState* d, AvU32 storageId, Visit visit) {
    const DirectoryNode& storage = d->nodes[storageId];
    const AvU32 start = storage.childId;
    if (start == kNoEntry || !BuiltFrom(d, start, storageId)) return false;
    AvU32 x = start;
    for (AvU32 guard = 0; guard <= 2 * d->entryCount; ++guard) {
        if (visit(x)) return true;
        const DirectoryNode& n = d->nodes[x];
        if (BuiltFrom(d, n.leftId, x)) {
            x = n.leftId;
            continue;
        }
        if (BuiltFrom(d, n.rightId, x)) {
            x = n.rightId;
            continue;
        }
        // Climb to the first ancestor whose right side is still to do.
        for (;;) {
            if (x == start) return false;
            const AvU32 p = ParentOf(d, x);
            const DirectoryNode& pn = d->nodes[p];
            if (pn.leftId == x && BuiltFrom(d, pn.rightId, p)) {
                x = pn.rightId;
                break;
            }
            x = p;
        }
    }
    return false;
}

bool ChildLess(const DirectoryChild& a, const DirectoryChild& b) {
    if (a.storage != b.storage) return a.storage < b.storage;
    if (a.nameHash != b.nameHash) return a.nameHash < b.nameHash;
    if (a.typeBits != b.typeBits) return a.typeBits < b.typeBits;
    return a.order < b.order;
}

AvU8 TypeBits(AvU8 type) { return AvU8(type & (kTypeHoldsChildren | kTypeHasData)); }

// The bytes of a table of children for n entries: the entries, then the
// begin and end arrays.
uint64_t ChildTableBytes(AvU32 n) { return uint64_t(n) * (sizeof(DirectoryChild) + 2 * sizeof(AvU32)); }

// The table of children by storage and name (see DirectoryChildren);
// false when it cannot be made.
bool MakeChildTable(DocumentState* d) {
    DirectoryChildren& c = d->children;
    if (c.valid) return true;
    const AvU32 n = d->entryCount;
    if (!c.entries) {
        const uint64_t bytes = ChildTableBytes(n);
        if (bytes > 0x7FFFFFFF) return false;
        auto* block = static_cast<AvU8*>(DocumentAlloc(d, AvU32(bytes)));
        if (!block) return false;
        c.entries = reinterpret_cast<DirectoryChild*>(block);
        c.begin = reinterpret_cast<AvU32*>(block + uint64_t(n) * sizeof(DirectoryChild));
        c.end = c.begin + n;
        c.capacity = n;
    }
    if (d->nodes) {
        if (!SpendLookups(d, n)) return false;
        c.count = 0;
        AvU32 order = 0;
        for (AvU32 s = 0; s < n; ++s) {
            const DirectoryNode& storage = d->nodes[s];
            if (!storage.mark || !(storage.type & kTypeHoldsChildren)) continue;
            WalkTreeChildren(d, s, [&](AvU32 x) {
                const DirectoryNode& child = d->nodes[x];
                if (c.count < c.capacity)
                    c.entries[c.count++] = {s, NameHash(child.name), TypeBits(child.type), order++, x};
                return false;
            });
        }
    } else {
        if (!HasIndex(d) || !DeriveIndex(d) || !SpendLookups(d, n)) return false;
        c.count = 0;
        for (AvU32 e = 1; e < n; ++e) {
            const AvU32 s = d->index.storage[e];
            if (s != kNoEntry) c.entries[c.count++] = {s, d->index.nameHash[e], TypeBits(d->index.type[e]), e, e};
        }
    }
    std::sort(c.entries, c.entries + c.count, ChildLess);
    for (AvU32 e = 0; e < n; ++e) c.begin[e] = c.end[e] = 0;
    for (AvU32 k = c.count; k-- > 0;) c.begin[c.entries[k].storage] = k;
    for (AvU32 k = 0; k < c.count; ++k) c.end[c.entries[k].storage] = k + 1;
    c.valid = true;
    return true;
}

void ReleaseChildTable(DocumentState* d) {
    DirectoryChildren& c = d->children;
    DocumentFree(d, c.entries, AvU32(ChildTableBytes(c.capacity)));
    std::memset(static_cast<void*>(&c), 0, sizeof c);
}

// The children whose folded name matches, and among them those whose
// stored name is the one asked for (compared as compound files compare
// names: case-insensitively).
struct ChildMatches {
    AvU32 folded = 0, exact = 0;
    DirectoryNode firstFolded{}, firstExact{};
};

void Consider(DocumentState* d, const DirectoryNode& n, const EntryName& want, ChildMatches* m) {
    if (m->folded++ == 0) m->firstFolded = n;
    AvU8 raw[kEntrySize];
    if (ReadRawEntry(d, n.id, raw) && StoredNameIs(raw, ReadU16LE(raw + kOffNameLength), want) &&
        m->exact++ == 0)
        m->firstExact = n;
}

// The one child a lookup gives: the child of that stored name, else the
// only child of that folded name. Several of either are ambiguous: no
// child, and the document is marked.
bool Resolve(DocumentState* d, const ChildMatches& m, DirectoryNode* out) {
    if (m.exact == 1) {
        *out = m.firstExact;
        return true;
    }
    if (m.exact == 0 && m.folded == 1) {
        *out = m.firstFolded;
        return true;
    }
    if (m.folded > 1) d->namesAmbiguous = true;
    return false;
}

// A lookup in the table: every child of the storage with that folded name
// whose type has the bit. False when the table cannot serve (the budget
// running out still serves: with what was found).
bool LookUpChild(DocumentState* d, AvU32 storageId, const char* name, const EntryName& want, AvU8 typeBit,
                 ChildMatches* m) {
    if (!MakeChildTable(d)) return false;
    const DirectoryChildren& c = d->children;
    const AvU32 hash = NameHash(name);
    // Entries of the type asked for, and the odd ones with both type bits.
    for (const AvU8 bits : {typeBit, AvU8(kTypeHoldsChildren | kTypeHasData)}) {
        const DirectoryChild key{storageId, hash, bits, 0, 0};
        AvU32 lo = c.begin[storageId], hi = c.end[storageId];
        while (lo < hi) {
            if (!SpendLookups(d, 1)) return true;
            const AvU32 mid = lo + (hi - lo) / 2;
            if (ChildLess(c.entries[mid], key)) lo = mid + 1;
            else hi = mid;
        }
        for (AvU32 k = lo; k < c.end[storageId]; ++k) {
            const DirectoryChild& e = c.entries[k];
            if (e.storage != storageId || e.nameHash != hash || e.typeBits != bits) break;
            if (!SpendLookups(d, 1)) return true;
            DirectoryNode n;
            if (!CurrentNode(d, e.id, &n) || !(n.type & typeBit) || !NamesEqual(n.name, name)) continue;
            Consider(d, n, want, m);
        }
    }
    return true;
}

// Looks for a child of `storageId` by name and type bit.
bool FindChild(DocumentState* d, AvU32 storageId, const EntryName& want, AvU8 typeBit, DirectoryNode* out) {
    DirectoryNode storage;
    if (!CurrentNode(d, storageId, &storage) || !(storage.type & kTypeHoldsChildren)) return false;
    char name[kFoldedNameMax + 1];
    if (!FoldWantedName(want, name)) return false;
    ChildMatches m;
    if (LookUpChild(d, storageId, name, want, typeBit, &m)) return !d->lookupsCut && Resolve(d, m, out);
    if (d->lookupsCut) return false;
    if (d->nodes) {
        // The siblings' binary tree, through left and right links only.
        bool budget = true;
        WalkTreeChildren(d, storageId, [&](AvU32 x) {
            if (!SpendLookups(d, 1)) return !(budget = false);
            const DirectoryNode& n = d->nodes[x];
            if ((n.type & typeBit) && NamesEqual(n.name, name)) Consider(d, n, want, &m);
            return false;
        });
        return budget && Resolve(d, m, out);
    }
    if (HasIndex(d)) {
        // The storage's children in index order; only a type and name-hash
        // match is read from the directory.
        if (!DeriveIndex(d)) return false;
        const DirectoryIndex& x = d->index;
        const AvU32 hash = NameHash(name);
        for (AvU32 e = x.firstChild[storageId]; e != kNoEntry; e = x.nextSibling[e]) {
            if (!SpendLookups(d, 1)) return false;
            if (!(x.type[e] & typeBit) || x.nameHash[e] != hash) continue;
            DirectoryNode n;
            if (LoadOnDemand(d, e, &n) && (n.type & typeBit) && NamesEqual(n.name, name)) Consider(d, n, want, &m);
        }
        return Resolve(d, m, out);
    }
    for (AvU32 e = 1; e < d->entryCount; ++e) {
        if (!SpendLookups(d, 1)) return false;
        DirectoryNode n;
        if (!LoadOnDemand(d, e, &n) || !(n.type & typeBit) || !NamesEqual(n.name, name)) continue;
        if (ParentStorageId(d, e) == storageId) Consider(d, n, want, &m);
    }
    return Resolve(d, m, out);
}

void RefreshRoot(DocumentState* d) {
    DirectoryNode r;
    if (CurrentNode(d, 0, &r)) d->root = r;
}

}  // namespace

namespace ole2 {

bool SpendLookups(DocumentState* d, AvU32 n) {
    d->lookupSteps += n;
    if (d->lookupBudget < n) {
        d->lookupBudget = 0;
        d->lookupsCut = true;
        return false;
    }
    d->lookupBudget -= n;
    return true;
}

bool BuiltFrom(const DocumentState* d, AvU32 link, AvU32 parent) {
    return link != kNoEntry && link < d->entryCount && d->nodes[link].mark && d->nodes[link].parentId == parent;
}

bool FillNode(const DocumentState* d, AvU32 id, const AvU8* raw, DirectoryNode* node) {
    DirectoryNode n{};
    n.nameLength = ReadU16LE(raw + kOffNameLength);
    if (!FoldEntryName(raw, n.nameLength, n.name)) return false;
    n.type = raw[kOffType];
    n.leftId = NormalizeLink(d, ReadU32LE(raw + kOffLeft));
    n.rightId = NormalizeLink(d, ReadU32LE(raw + kOffRight));
    n.childId = NormalizeLink(d, ReadU32LE(raw + kOffChild));
    n.start = ReadU32LE(raw + kOffStart);
    n.size = ReadU32LE(raw + kOffSize);
    n.id = id;
    n.parentId = kNoEntry;
    n.storageId = kNoEntry;
    n.cursorSector = n.cursorOrdinal = kEndOfChain;
    *node = n;
    return true;
}

bool ReadRawEntry(DocumentState* d, AvU32 id, AvU8* out) {
    if (id >= d->entryCount) return false;
    ++d->directoryReads;
    if (d->dirCopyHeld) return ReadMemoryBlock(d->ctx, &d->dirCopy, out, id * kEntrySize, kEntrySize) == 1;
    int64_t at;
    return EntryOffset(d, id, &at) && DocumentReadAt(d, at, out, kEntrySize);
}

bool WriteRawEntry(DocumentState* d, AvU32 id, const AvU8* raw) {
    int64_t at;
    if (!EntryOffset(d, id, &at) || !DocumentWriteAt(d, at, raw, kEntrySize)) return false;
    if (d->dirCopyHeld) WriteMemoryBlock(d->ctx, &d->dirCopy, id * kEntrySize, raw, kEntrySize);
    // Names and links may have changed: the children are sorted again.
    d->children.valid = false;
    if (HasIndex(d) && id < d->entryCount) {
        IndexEntry(d, id, raw);
        d->index.derived = false;
    }
    return true;
}

int LoadDirectory(DocumentState* d) {
    // The directory's length: its chain, no longer than the file.
    AvU32 total = 0;
    for (AvU32 s = d->firstDirSector; s != kEndOfChain;) {
        if (SectorOffset(s) >= int64_t(d->fileSize)) return -1;
        total += kSectorSize;
        if (total > d->fileSize) return -1;
        const AvU32 next = NextSector(d, s);
        if (next == s) return -1;
        s = next;
    }
    d->entryCount = total / kEntrySize;
    if (d->entryCount == 0) return -1;
    const uint64_t budget = kLookupBudgetBase + uint64_t(kLookupBudgetPerEntry) * d->entryCount;
    d->lookupBudget = budget > 0xFFFFFFFFu ? 0xFFFFFFFFu : AvU32(budget);

    d->dirCopy.size = total;
    if (TakeBudget(d, total)) {
        if (AllocMemoryBlock(d->ctx, &d->dirCopy, 0)) {
            d->dirCopyHeld = true;
        } else {
            GiveBudget(d, total);
        }
    }
    if (d->dirCopyHeld) {
        AvU8 buf[kSectorSize];
        AvU32 at = 0;
        for (AvU32 s = d->firstDirSector; s != kEndOfChain && at < total; s = NextSector(d, s)) {
            if (!DocumentReadAt(d, SectorOffset(s), buf, kSectorSize)) return -1;
            WriteMemoryBlock(d->ctx, &d->dirCopy, at, buf, kSectorSize);
            at += kSectorSize;
        }
    } else {
        d->onDemand = true;
    }

    if (!d->onDemand) {
        const AvU32 bytes = d->entryCount * AvU32(sizeof(DirectoryNode));
        d->nodes = static_cast<DirectoryNode*>(DocumentAlloc(d, bytes));
        auto* linksDone = static_cast<AvU8*>(DocumentAlloc(d, d->entryCount));
        if (d->nodes && linksDone) {
            const bool built = BuildTree(d, linksDone);
            DocumentFree(d, linksDone, d->entryCount);
            if (!built) return -1;
            d->root = d->nodes[0];
            // Tree mode keeps no copy: entries are read from the file when
            // they are rewritten.
            FreeMemoryBlock(d->ctx, &d->dirCopy);
            GiveBudget(d, total);
            d->dirCopyHeld = false;
            return 0;
        }
        DocumentFree(d, linksDone, d->entryCount);
        DocumentFree(d, d->nodes, bytes);
        d->nodes = nullptr;
        d->onDemand = true;
    }
    if (!LoadOnDemand(d, 0, &d->root)) return -1;
    BuildIndex(d);
    return 0;
}

void ReleaseDirectory(DocumentState* d) {
    ReleaseChildTable(d);
    ReleaseIndex(d);
    if (d->dirCopyHeld) {
        FreeMemoryBlock(d->ctx, &d->dirCopy);
        GiveBudget(d, d->dirCopy.size);
        d->dirCopyHeld = false;
    }
    DocumentFree(d, d->nodes, d->entryCount * AvU32(sizeof(DirectoryNode)));
    d->nodes = nullptr;
}

}  // namespace ole2

bool FoldEntryName(const AvU8* raw, AvU16 storedLength, char* out) {
    out[0] = 0;
    if (storedLength == 0 || storedLength > kMaxStoredName) return false;
    int n = 0;
    AvU32 i = 0;
    while (i < storedLength && n < kFoldedNameMax) {
        const AvU8 b = raw[i];
        if (b == 0 && i + 1 < kMaxStoredName && raw[i + 1] == 0) break;
        // The two letters outside ASCII whose upper case is an ASCII
        // letter fold as that letter: a name compares equal to its ASCII
        // twin as compound files compare names.
        const AvU8 high = i + 1 < storedLength ? raw[i + 1] : 0;
        if (high == 0x01 && (b == 0x31 || b == 0x7F)) {
            out[n++] = b == 0x31 ? 'I' : 'S';
            i += 2;
            continue;
        }
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ' ') {
            out[n++] = char(b);
            i += 2;
        } else {
            i += 1;
        }
    }
    out[n] = 0;
    return true;
}

bool NamesEqual(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    return *a == 0 && *b == 0;
}

bool LoadEntry(DocumentState* d, AvU32 id, DirectoryNode* out) { return d->open && CurrentNode(d, id, out); }

bool MakeEntryName(const char* text, EntryName* out) {
    out->count = 0;
    for (; *text; ++text) {
        if (out->count == kMaxEntryNameUnits) return false;
        out->units[out->count++] = static_cast<unsigned char>(*text);
    }
    return true;
}

DirectoryNode* OpenStorage(DocumentState* d, DirectoryNode* out, const DirectoryNode* storage, const char* name) {
    if (!d->open) return nullptr;
    if (!storage) {
        RefreshRoot(d);
        *out = d->root;
        return out;
    }
    EntryName want;
    DirectoryNode n;
    if (!MakeEntryName(name, &want) || !FindChild(d, storage->id, want, kTypeHoldsChildren, &n)) return nullptr;
    *out = n;
    return out;
}

DirectoryNode* OpenStream(DocumentState* d, DirectoryNode* out, const DirectoryNode* storage, const char* name) {
    EntryName want;
    if (!MakeEntryName(name, &want)) return nullptr;
    return OpenStreamNamed(d, out, storage, want);
}

DirectoryNode* OpenStreamNamed(DocumentState* d, DirectoryNode* out, const DirectoryNode* storage,
                               const EntryName& name) {
    if (!d->open || !storage) return nullptr;
    DirectoryNode n;
    if (!FindChild(d, storage->id, name, kTypeHasData, &n)) return nullptr;
    n.position = 0;
    n.cursorSector = n.cursorOrdinal = kEndOfChain;
    *out = n;
    return out;
}

DirectoryNode* GetParentStorage(DocumentState* d, DirectoryNode* out, const DirectoryNode* node) {
    if (!d->open || !node) return nullptr;
    const AvU32 p = ParentStorageId(d, node->id);
    DirectoryNode n;
    if (p == kNoEntry || !CurrentNode(d, p, &n)) return nullptr;
    *out = n;
    return out;
}

int NextDirectoryEntry(DocumentState* d, DirectoryCursor* cursor, DirectoryNode* out) {
    if (!d->open) return -1;
    if (!cursor->started) {
        cursor->started = true;
        cursor->id = 0;
        cursor->steps = 0;
        RefreshRoot(d);
        *out = d->root;
        return 0;
    }
    if (++cursor->steps > d->entryCount + 100) return -1;
    if (!d->nodes) {
        for (AvU32 e = cursor->id + 1; e < d->entryCount; ++e) {
            if (LoadOnDemand(d, e, out)) {
                cursor->id = e;
                return 0;
            }
        }
        cursor->id = d->entryCount;
        return -1;
    }
    // Pre-order: the node, its left, its child, its right (the root has
    // only its child).
    AvU32 x = cursor->id;
    if (x >= d->entryCount || !d->nodes[x].mark) return -1;
    const DirectoryNode& n = d->nodes[x];
    AvU32 next = kNoEntry;
    if (x != 0 && BuiltFrom(d, n.leftId, x)) next = n.leftId;
    else if (BuiltFrom(d, n.childId, x)) next = n.childId;
    else if (x != 0 && BuiltFrom(d, n.rightId, x)) next = n.rightId;
    for (AvU32 guard = 0; next == kNoEntry && x != 0 && guard <= d->entryCount; ++guard) {
        const AvU32 p = ParentOf(d, x);
        if (p == kNoEntry) break;
        const DirectoryNode& pn = d->nodes[p];
        if (pn.leftId == x) {
            if (BuiltFrom(d, pn.childId, p)) next = pn.childId;
            else if (p != 0 && BuiltFrom(d, pn.rightId, p)) next = pn.rightId;
        } else if (pn.childId == x && p != 0 && BuiltFrom(d, pn.rightId, p)) {
            next = pn.rightId;
        }
        x = p;
    }
    if (next == kNoEntry) return -1;
    cursor->id = next;
    *out = d->nodes[next];
    return 0;
}

int DeleteStreamEntry(DocumentState* d, const DirectoryNode* storage, const char* name) {
    DirectoryNode s;
    if (!OpenStream(d, &s, storage, name)) return 0;
    return DeleteStreamNode(d, &s);
}

int DeleteStreamNode(DocumentState* d, const DirectoryNode* stream) {
    // The entry as it is now: earlier unlinks may have moved its links.
    DirectoryNode s;
    if (!d->open || !CurrentNode(d, stream->id, &s) || !(s.type & kTypeHasData) || s.size == 0) return 0;
    if (ZeroStreamRange(d, &s, 0, s.size) != 0) return -1;

    // The tree parent: the entry whose link points at the stream.
    AvU32 p;
    if (d->nodes) {
        p = ParentOf(d, s.id);
    } else {
        bool viaChild;
        p = FindLinkHolder(d, s.id, &viaChild);
    }
    if (p == kNoEntry) return 1;
    AvU8 praw[kEntrySize];
    if (!ReadRawEntry(d, p, praw)) return -1;

    AvU32 replacement = s.rightId;
    if (s.leftId != kNoEntry) {
        // The left sub-tree takes the stream's place; the stream's right
        // sub-tree hangs under its rightmost node.
        replacement = s.leftId;
        AvU32 rm = s.leftId;
        for (AvU32 guard = 0; guard <= d->entryCount; ++guard) {
            DirectoryNode n;
            if (!CurrentNode(d, rm, &n)) return -1;
            if (n.rightId == kNoEntry || (d->nodes && !BuiltFrom(d, n.rightId, rm))) break;
            rm = n.rightId;
        }
        AvU8 raw[kEntrySize];
        if (!ReadRawEntry(d, rm, raw)) return -1;
        WriteU32LE(raw + kOffRight, s.rightId);
        if (!WriteRawEntry(d, rm, raw)) return -1;
        if (d->nodes) {
            d->nodes[rm].rightId = s.rightId;
            if (BuiltFrom(d, s.rightId, s.id)) d->nodes[s.rightId].parentId = rm;
        }
    }
    bool linked = false;
    AvU32 offsets[3] = {kOffLeft, kOffRight, kOffChild};
    int which = -1;
    for (int i = 0; i < 3; ++i)
        if (NormalizeLink(d, ReadU32LE(praw + offsets[i])) == s.id) which = i;
    if (which >= 0) {
        WriteU32LE(praw + offsets[which], replacement);
        if (!WriteRawEntry(d, p, praw)) return -1;
        linked = true;
    }
    if (d->nodes) {
        if (linked) {
            DirectoryNode& pn = d->nodes[p];
            if (which == 0) pn.leftId = replacement;
            if (which == 1) pn.rightId = replacement;
            if (which == 2) pn.childId = replacement;
            if (replacement != kNoEntry && d->nodes[replacement].mark &&
                (d->nodes[replacement].parentId == s.id || d->nodes[replacement].parentId == p))
                d->nodes[replacement].parentId = p;
        }
        d->nodes[s.id].mark = 0;
        RefreshRoot(d);
    }
    return 1;
}

int WriteEntryNameByte(DocumentState* d, AvU32 id, AvU8 value) {
    AvU8 raw[kEntrySize];
    if (!d->open || !ReadRawEntry(d, id, raw)) return -1;
    raw[0] = value;
    if (!WriteRawEntry(d, id, raw)) return -1;
    if (d->nodes && id < d->entryCount && d->nodes[id].mark) {
        DirectoryNode& n = d->nodes[id];
        FoldEntryName(raw, n.nameLength, n.name);
    }
    return 0;
}

}  // namespace av
