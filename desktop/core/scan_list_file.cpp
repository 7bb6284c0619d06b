// The scan-list file (".SCL"): records of 263 bytes, little-endian, without
// header, in outline order:
//   0  u16  node flags as the node holds them
//   2  u8   depth (0 = drive)
//   3  u32  node value (0)
//   7  256  name, zero-terminated, the rest of the field zero
// Only selected and partial nodes are written; nothing below a selected
// drive or directory.
//
// Reading merges the file with the drives of today: a record of an existing
// drive ticks it or (partial) brings its entries back as hidden nodes, each
// marked listed-only when its path is not on the disk; a record of a drive
// letter that sorts before an existing drive and does not exist now is put
// before it as listed-only. Records left when the drives are exhausted are
// ignored. Every record is checked before a node or a path is built from it.
#include <cstring>
#include <vector>

#include "bytes.h"
#include "target_tree.h"
#include "tree_text.h"

namespace av::desk {

namespace {

constexpr size_t kFlagsAt = 0;
constexpr size_t kDepthAt = 2;
constexpr size_t kValueAt = 3;
constexpr size_t kNameAt = 7;
static_assert(kNameAt + kScanListNameField == kScanListRecordSize);

// Flags a read record may bring: its kind, its tick and the bits a close
// keeps. Cursor, expanded, hidden and the merge mark describe a window's
// state, not the selection.
constexpr uint16_t kReadFlags = kNodeKindMask | kNodeSelected | kNodePartial | kNodeKeep0400 |
                                kNodeKeep0800 | kNodeKeep1000 | kNodeListedOnly;

bool IsDriveKind(uint16_t kind) {
    return kind == kKindRemovable || kind == kKindFixed || kind == kKindOther;
}

}  // namespace

struct ScanTargetTree::ReadRecord {
    uint16_t flags = 0;
    uint8_t depth = 0;
    uint32_t value = 0;
    char name[kScanListNameField] = {};

    uint16_t kind() const { return flags & kNodeKindMask; }
    bool Selected() const { return (flags & kNodeSelected) != 0; }
    bool Partial() const { return (flags & kNodePartial) != 0; }
};

int ScanTargetTree::WriteScanList(intptr_t file) {
    uint8_t record[kScanListRecordSize];
    for (TargetNode* p = first_; p;) {
        if (p->Selected() || p->Partial()) {
            std::memset(record, 0, sizeof record);
            av::WriteU16LE(record + kFlagsAt, p->flags);
            record[kDepthAt] = p->depth;
            av::WriteU32LE(record + kValueAt, p->value);
            CopyName(reinterpret_cast<char*>(record + kNameAt), kScanListNameField, p->name);
            if (host_->WriteFile(file, record, sizeof record) != sizeof record) return kTreeWriteError;
        }
        p = (p->Selected() && !p->IsFile()) ? AfterSubtree(p) : p->next;
    }
    return kTreeOk;
}

bool ScanTargetTree::ReadOne(intptr_t file, ReadRecord& rec, bool& bad) {
    uint8_t record[kScanListRecordSize];
    if (host_->ReadFile(file, record, sizeof record) != sizeof record) return false;
    const char* name = reinterpret_cast<const char*>(record + kNameAt);
    const void* end = std::memchr(name, 0, kScanListNameField);
    if (!end) {
        bad = true;
        return false;
    }
    rec.flags = av::ReadU16LE(record + kFlagsAt);
    rec.depth = record[kDepthAt];
    rec.value = av::ReadU32LE(record + kValueAt);
    std::memcpy(rec.name, name, static_cast<const char*>(end) - name + 1);
    bool ok = rec.depth == 0 ? IsDriveKind(rec.kind()) && IsDriveName(rec.name)
                             : (rec.kind() == kKindFile || rec.kind() == kKindDirectory) &&
                                   IsPlainNodeName(rec.name);
    if (!ok) {
        bad = true;
        return false;
    }
    if (rec.Selected()) rec.flags &= uint16_t(~kNodePartial);
    return true;
}

// Reads the entries of a drive (records of depth above 0) after `drive`.
// On return `rec` holds the next record of depth 0 when `have` is true.
bool ScanTargetTree::ReadDriveEntries(intptr_t file, TargetNode* drive, bool listedOnlyDrive,
                                      ReadRecord& rec, bool& have, bool& bad, int& result) {
    struct Level {
        TargetNode* node;
        bool skipped;  // below a ticked node: the tick covers it
    };
    std::vector<Level> levels{{drive, false}};
    TargetNode* last = drive;
    while ((have = ReadOne(file, rec, bad)) && rec.depth > 0) {
        if (rec.depth > levels.size()) {  // a depth jump
            bad = true;
            have = false;
            break;
        }
        levels.resize(rec.depth);
        const Level up = levels.back();
        if (up.skipped || up.node->Selected()) {
            levels.push_back({nullptr, true});
            continue;
        }
        if (up.node->IsFile()) {  // a file cannot hold entries
            bad = true;
            have = false;
            break;
        }
        std::string path;
        PathOf(up.node, path);
        path += '\\';
        path += rec.name;
        if (!FitsPath(path, rec.kind() != kKindFile)) {
            bad = true;
            have = false;
            break;
        }
        uint16_t flags = uint16_t((rec.flags & kReadFlags) | kNodeHidden);
        if (listedOnlyDrive) flags |= kNodeListedOnly;
        TargetNode* n = InsertAfter(last, flags, rec.name, rec.depth, rec.value);
        if (!n) {
            result = kTreeNoMemory;
            have = false;
            break;
        }
        if (!listedOnlyDrive && !ExistsOnDisk(n)) n->flags |= kNodeListedOnly;
        last = n;
        levels.push_back({n, false});
    }
    return result == kTreeOk && !bad;
}

void ScanTargetTree::PromotePartial() {
    TargetNode* last = first_;
    while (last && last->next) last = last->next;
    std::vector<Listed> entries;
    for (TargetNode* p = last; p; p = p->previous) {
        if (p->IsFile() || !p->Partial()) continue;
        ListDirectory(p, entries);
        bool promote = entries.empty();
        if (!promote) {
            std::vector<std::string> children;
            bool partialChild = false;
            for (TargetNode* c = p->next; c && c->depth > p->depth; c = c->next) {
                if (c->depth != p->depth + 1) continue;
                children.push_back(UpperName(c->name));
                if (c->Partial()) partialChild = true;
            }
            promote = !partialChild;
            for (size_t i = 0; promote && i < entries.size(); ++i) {
                std::string want = UpperName(entries[i].name.c_str());
                bool found = false;
                for (const std::string& c : children) found = found || c == want;
                promote = found;
            }
        }
        if (promote) p->flags = uint16_t((p->flags & ~kNodePartial) | kNodeSelected);
    }
}

int ScanTargetTree::ReadScanList(intptr_t file) {
    const uint16_t lines = lines_;
    static constexpr int kBits[] = {kDriveBitRemovable, kDriveBitFixed, kDriveBitOther};
    for (int bit : kBits) {
        if (checkState_ & bit) host_->ReportDriveKind(*this, bit, 0);
    }
    checkState_ = 0;
    EndWalk();
    ReleaseBlocks();
    if (!AddBlock()) return kTreeNoMemory;
    int rc = BuildDrives();
    if (rc != kTreeOk) return rc;
    lines_ = lines;

    bool realDrive[26] = {};
    for (TargetNode* d = first_; d; d = d->next) realDrive[UpperAscii(d->name[0]) - 'A'] = true;
    bool handled[26] = {};

    ReadRecord rec;
    bool bad = false;
    int result = kTreeOk;
    bool have = ReadOne(file, rec, bad);
    TargetNode* drive = first_;
    auto skipGroup = [&] {
        do {
            have = ReadOne(file, rec, bad);
        } while (have && rec.depth != 0);
    };
    while (have && result == kTreeOk) {
        if (rec.depth != 0) {  // an entry outside a partial drive
            have = ReadOne(file, rec, bad);
            continue;
        }
        while (drive && CompareNoCase(rec.name, drive->name) > 0) drive = AfterSubtree(drive);
        if (!drive) break;  // records left after the last drive are ignored
        const int letter = UpperAscii(rec.name[0]) - 'A';
        if (EqualNoCase(rec.name, drive->name)) {
            if (handled[letter] || !(rec.Selected() || rec.Partial())) {
                skipGroup();
            } else if (rec.Selected()) {
                handled[letter] = true;
                if (!drive->Selected()) ToggleNode(drive);
                have = ReadOne(file, rec, bad);
            } else {
                handled[letter] = true;
                drive->flags = uint16_t((drive->flags & ~kNodeSelected) | kNodePartial);
                ReadDriveEntries(file, drive, false, rec, have, bad, result);
            }
            continue;
        }
        // The record sorts before this drive: a drive that does not exist now.
        if (rec.name[0] >= 'A' && rec.name[0] <= 'Z' && !realDrive[letter] && !handled[letter]) {
            handled[letter] = true;
            uint16_t flags = uint16_t((rec.flags & kReadFlags) | kNodeListedOnly);
            TargetNode* d = InsertBefore(drive, flags, rec.name, 0, rec.value);
            if (!d) {
                result = kTreeNoMemory;
                break;
            }
            ReadDriveEntries(file, d, true, rec, have, bad, result);
        } else {
            skipGroup();
        }
    }

    PromotePartial();
    UpdateDriveKinds();
    top_ = FirstVisible();
    SetCursor(top_);
    rc = Reload();
    if (result != kTreeOk) return result;
    if (bad) return kTreeBadArgument;
    return rc;
}

}  // namespace av::desk
