/*
 * Lays out an OLE2 compound file in memory and reads simple ones back. Entries live in one vector
 * and refer to each other by index, with the root at 0; the Add methods fill it, and Build turns
 * it into sectors. Build first settles trees, mini stream and sector counts, then hands out sector
 * numbers, and only then writes bytes, because the FAT and header need the final numbers. It
 * leaves the sector lists in members, which the offset methods use, so those are meaningful only
 * after a Build and until entries change. Read goes the other way, refilling a CompoundFile
 * through the same Add methods.
 */
#include "ole2_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace av::testing {

namespace {
constexpr uint32_t kHeaderBytes = 512;
constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatMark = 0xFFFFFFFD, kDifatMark = 0xFFFFFFFC;

// A name's UTF-16 units (names are given in UTF-8).
std::vector<uint16_t> Units(const std::string& name) {
    // Two-byte and three-byte sequences are joined from their payload bits: C3 A9 gives 3 << 6 |
    // 0x29 = 0xE9. A sequence cut off by the end of the name ends the conversion, keeping the
    // units so far.
    std::vector<uint16_t> u;
    for (size_t i = 0; i < name.size();) {
        const uint8_t c = uint8_t(name[i]);
        if (c < 0x80) {
            u.push_back(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < name.size()) {
            u.push_back(uint16_t((c & 0x1F) << 6 | (uint8_t(name[i + 1]) & 0x3F)));
            i += 2;
        } else if (i + 2 < name.size()) {
            u.push_back(uint16_t((c & 0x0F) << 12 | (uint8_t(name[i + 1]) & 0x3F) << 6 | (uint8_t(name[i + 2]) & 0x3F)));
            i += 3;
        } else {
            break;
        }
    }
    return u;
}

// Upper case as compound files compare names (the letters our tests use).
uint16_t Upper(uint16_t u) {
    if (u >= 'a' && u <= 'z') return uint16_t(u - 0x20);
    // The dotless i and the long s have ASCII capitals, so they compare equal to i and s here.
    if (u == 0x131) return 'I';
    if (u == 0x17F) return 'S';
    return u;
}

// The order of names in a storage's tree: shorter first, then by upper case.
bool NameLess(const std::string& a, const std::string& b) {
    const std::vector<uint16_t> x = Units(a), y = Units(b);
    // Length counts UTF-16 units, not UTF-8 bytes, and outranks the letters: "b" sorts before
    // "AA".
    if (x.size() != y.size()) return x.size() < y.size();
    for (size_t i = 0; i < x.size(); ++i)
        if (Upper(x[i]) != Upper(y[i])) return Upper(x[i]) < Upper(y[i]);
    return false;
}
}  // namespace

void PutU8(Bytes& b, uint8_t v) { b.push_back(v); }
// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
void PutU16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, uint16_t(v));
    PutU16(b, uint16_t(v >> 16));
}
void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// Overwrites in place and does not grow the buffer, so at and at + 1 must already exist.
void SetU16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void SetU32(Bytes& b, size_t at, uint32_t v) {
    SetU16(b, at, uint16_t(v));
    SetU16(b, at + 2, uint16_t(v >> 16));
}

CompoundFile::CompoundFile() { entries_.push_back(Entry{"Root Entry", 5, {}, {}}); }

int CompoundFile::AddStorage(int parent, const std::string& name) {
    entries_.push_back(Entry{name, 1, {}, {}});
    const int id = int(entries_.size()) - 1;
    // The parent is looked up after push_back, which may move the whole vector; indices stay valid
    // where references would not.
    entries_[parent].children.push_back(id);
    return id;
}

int CompoundFile::AddStream(int parent, const std::string& name, const Bytes& data) {
    entries_.push_back(Entry{name, 2, data, {}});
    const int id = int(entries_.size()) - 1;
    entries_[parent].children.push_back(id);
    return id;
}

// Makes a balanced binary tree from the sorted ids in [lo, hi) by taking the middle one as the
// root. For three ids the second is on top with the first and third beside it; for two, the second
// is on top with only a left child. An empty range gives the free mark, which means no link.
uint32_t CompoundFile::BuildTree(const std::vector<int>& ids, size_t lo, size_t hi) {
    if (lo >= hi) return kFree;
    const size_t mid = (lo + hi) / 2;
    Entry& e = entries_[ids[mid]];
    e.left = BuildTree(ids, lo, mid);
    e.right = BuildTree(ids, mid + 1, hi);
    return uint32_t(ids[mid]);
}

Bytes CompoundFile::Build(const WriterOptions& o) {
    sector_ = 1u << o.sectorShift;
    const uint32_t kSector = sector_;
    const uint32_t perFat = kSector / 4, perDir = kSector / 128, perDifat = perFat - 1;
    // Directory trees.
    for (Entry& e : entries_) {
        std::vector<int> kids = e.children;
        // Sorts a copy, so the children keep the order in which they were added, and names that
        // compare equal keep that order in the tree.
        std::stable_sort(kids.begin(), kids.end(), [&](int a, int b) { return NameLess(entries_[a].name, entries_[b].name); });
        e.child = BuildTree(kids, 0, kids.size());
    }
    // Mini stream.
    Bytes mini;
    for (size_t i = 1; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        // A stream of exactly cutoff_ bytes already goes to regular sectors; one byte less still
        // goes to the mini stream.
        e.mini = e.type == 2 && !o.noMiniStream && e.data.size() < cutoff_;
        // An empty stream keeps this end mark as its start and takes no sector of either kind.
        e.start = kEnd;
        if (e.mini && !e.data.empty()) {
            e.start = uint32_t(mini.size() / 64);
            mini.insert(mini.end(), e.data.begin(), e.data.end());
            // Padding to 64 bytes makes the next stream start on a mini sector boundary: 100 bytes
            // take 128, which is two mini sectors.
            mini.resize((mini.size() + 63) / 64 * 64, 0);
        }
    }
    const uint32_t miniSectors = uint32_t(mini.size() / 64);
    std::vector<uint32_t> miniFat(miniSectors, kFree);
    for (size_t i = 1; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (!e.mini || e.data.empty()) continue;
        const uint32_t n = uint32_t((e.data.size() + 63) / 64);
        // Mini sectors of one stream are consecutive, so each links to its successor: a 100-byte
        // stream starting at 5 gives miniFat[5] = 6 and miniFat[6] = kEnd. Reversed chains do not
        // apply here.
        for (uint32_t k = 0; k < n; ++k) miniFat[e.start + k] = k + 1 < n ? e.start + k + 1 : kEnd;
    }
    // Regular sectors needed.
    auto sectors = [kSector](size_t bytes) { return uint32_t((bytes + kSector - 1) / kSector); };
    chains_.assign(entries_.size(), {});
    std::vector<uint32_t> lengths(entries_.size(), 0);
    uint32_t data = 0;
    for (size_t i = 1; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.type == 2 && !e.mini) lengths[i] = sectors(e.data.size());
        data += lengths[i];
    }
    // The mini stream is stored as the root's own data, hence slot 0.
    lengths[0] = sectors(mini.size());
    data += lengths[0];
    const uint32_t entryCount = uint32_t(entries_.size()) + o.extraDirEntries;
    const uint32_t dirCount = (entryCount + perDir - 1) / perDir;
    const uint32_t miniFatCount = sectors(miniFat.size() * 4);
    data += dirCount + miniFatCount;
    // The FAT must also describe its own sectors and the DIFAT's, so its size depends on itself;
    // the loop grows it until everything fits. With 512-byte sectors, 127 data sectors fit with
    // one FAT sector (128 entries), while 128 need two.
    uint32_t fat = std::max<uint32_t>(1, o.minFatSectors), difat = 0;
    for (;;) {
        // The header lists 109 FAT sectors, and each DIFAT sector lists perDifat more, its last
        // slot being the link. With 512-byte sectors, 110 to 236 FAT sectors need one DIFAT sector
        // and 237 need two.
        difat = fat > 109 ? (fat - 109 + perDifat - 1) / perDifat : 0;
        if ((data + fat + difat) <= fat * perFat) break;
        ++fat;
    }
    const uint32_t total = data + fat + difat;
    std::vector<uint32_t> table(size_t(fat) * perFat, kFree);
    uint32_t next = 0;
    // Takes the next n sectors and links them in chain order. With n = 3 and next = 10, a reversed
    // chain is 12, 11, 10, so table[12] = 11, table[11] = 10 and table[10] = kEnd. The stream then
    // starts at its highest sector.
    auto allocate = [&](uint32_t n) {
        std::vector<uint32_t> chain(n);
        for (uint32_t k = 0; k < n; ++k) chain[k] = next + (o.reverseChains ? n - 1 - k : k);
        next += n;
        for (uint32_t k = 0; k < n; ++k) table[chain[k]] = k + 1 < n ? chain[k + 1] : kEnd;
        return chain;
    };
    // FAT first, then DIFAT (optionally spread among the data), then data.
    fatSectors_.clear();
    difatSectors_.clear();
    for (uint32_t k = 0; k < fat; ++k) {
        fatSectors_.push_back(next);
        // FAT and DIFAT sectors carry a mark instead of a link, because they belong to no chain.
        table[next++] = kFatMark;
    }
    std::vector<uint32_t> difatLater;
    for (uint32_t k = 0; k < difat; ++k) {
        if (o.scatterDifat && k % 2 == 1) {
            difatLater.push_back(k);
            continue;
        }
        difatSectors_.push_back(next);
        table[next++] = kDifatMark;
    }
    for (size_t i = 1; i < entries_.size(); ++i) {
        if (!lengths[i]) continue;
        chains_[i] = allocate(lengths[i]);
        entries_[i].start = chains_[i][0];
        // One held-back DIFAT sector goes after each stored stream. Only the number of held-back
        // sectors matters, since difatSectors_ records them in the order they are placed and the
        // links follow that order.
        if (o.scatterDifat && !difatLater.empty()) {
            difatSectors_.push_back(next);
            table[next++] = kDifatMark;
            difatLater.pop_back();
        }
    }
    // With too few streams to separate them, the remaining DIFAT sectors are placed here, so that
    // difat sectors exist in every case.
    while (!difatLater.empty()) {
        difatSectors_.push_back(next);
        table[next++] = kDifatMark;
        difatLater.pop_back();
    }
    miniStreamSectors_ = lengths[0] ? allocate(lengths[0]) : std::vector<uint32_t>();
    chains_[0] = miniStreamSectors_;
    entries_[0].start = lengths[0] ? miniStreamSectors_[0] : kEnd;
    const std::vector<uint32_t> miniFatChain = miniFatCount ? allocate(miniFatCount) : std::vector<uint32_t>();
    // The root entry makes dirCount at least 1, so the header can take dirSectors_[0] without a
    // test.
    dirSectors_ = allocate(dirCount);
    (void)total;

    Bytes file(kSector + size_t(next) * kSector, 0);
    // The header fills one whole sector, so sector 0 begins at kSector.
    auto sectorAt = [&](uint32_t s) { return file.data() + kSector + size_t(s) * kSector; };
    auto writeChain = [&](const std::vector<uint32_t>& chain, const Bytes& bytes) {
        for (size_t k = 0; k < chain.size(); ++k) {
            const size_t from = k * kSector;
            // The last sector may be partly filled; its remainder keeps the zeros the file was
            // created with.
            const size_t n = std::min<size_t>(kSector, bytes.size() - from);
            std::memcpy(sectorAt(chain[k]), bytes.data() + from, n);
        }
    };
    // Starts at 1 because the root's bytes are in mini, not in its data member.
    for (size_t i = 1; i < entries_.size(); ++i)
        if (!chains_[i].empty()) writeChain(chains_[i], entries_[i].data);
    writeChain(miniStreamSectors_, mini);
    Bytes miniFatBytes;
    for (uint32_t v : miniFat) PutU32(miniFatBytes, v);
    writeChain(miniFatChain, miniFatBytes);
    Bytes dir(size_t(dirCount) * kSector, 0);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        uint8_t* p = dir.data() + i * 128;
        size_t n = 0;
        for (uint16_t c : Units(e.name)) {
            p[2 * n] = uint8_t(c);
            p[2 * n + 1] = uint8_t(c >> 8);
            ++n;
        }
        // The length is in bytes and includes the terminating zero unit. The name field is 64
        // bytes, so a name may have at most 31 units.
        SetU16(dir, i * 128 + 64, uint16_t(2 * (n + 1)));
        p[66] = uint8_t(e.type);
        p[67] = 1;  // black
        SetU32(dir, i * 128 + 68, e.left);
        SetU32(dir, i * 128 + 72, e.right);
        SetU32(dir, i * 128 + 76, e.child);
        std::memcpy(p + 80, e.clsid, 16);
        SetU32(dir, i * 128 + 116, e.type == 1 ? 0 : e.start);
        // For the root this is the padded size of the mini stream.
        SetU32(dir, i * 128 + 120, i == 0 ? uint32_t(mini.size()) : uint32_t(e.data.size()));
    }
    // Fills the rest of the last directory sector as well as the extra entries. Their type stays
    // 0, but the links need the free mark, since 0 would name the root.
    for (uint32_t i = uint32_t(entries_.size()); i < dirCount * perDir; ++i) {
        SetU32(dir, i * 128 + 68, kFree);
        SetU32(dir, i * 128 + 72, kFree);
        SetU32(dir, i * 128 + 76, kFree);
    }
    writeChain(dirSectors_, dir);
    // Written after the last allocation, when the table is complete.
    for (uint32_t k = 0; k < fat; ++k)
        for (uint32_t j = 0; j < perFat; ++j)
            SetU32(file, kSector + size_t(fatSectors_[k]) * kSector + 4 * j, table[size_t(k) * perFat + j]);
    // Header.
    static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), sig, 8);
    SetU16(file, 0x18, 0x3E);
    SetU16(file, 0x1A, o.sectorShift == 9 ? 3 : 4);
    SetU16(file, 0x1C, 0xFFFE);
    SetU16(file, 0x1E, uint16_t(o.sectorShift));
    // Only files with larger sectors record the directory's sector count; with 512-byte sectors
    // the field stays 0.
    if (o.sectorShift != 9) SetU32(file, 0x28, dirCount);
    SetU16(file, 0x20, 6);
    SetU32(file, 0x2C, fat);
    SetU32(file, 0x30, dirSectors_[0]);
    SetU32(file, 0x38, cutoff_);
    SetU32(file, 0x3C, miniFatCount ? miniFatChain[0] : kEnd);
    SetU32(file, 0x40, miniFatCount);
    SetU32(file, 0x44, difat ? difatSectors_[0] : kEnd);
    SetU32(file, 0x48, difat);
    for (uint32_t k = 0; k < 109; ++k) SetU32(file, 0x4C + 4 * k, k < fat ? fatSectors_[k] : kFree);
    for (uint32_t k = 0; k < difat; ++k) {
        const size_t at = kSector + size_t(difatSectors_[k]) * kSector;
        for (uint32_t j = 0; j < perDifat; ++j) {
            // Continues the numbering after the header's 109: with 512-byte sectors, the second
            // DIFAT sector starts at FAT sector 109 + 127 = 236.
            const uint32_t f = 109 + k * perDifat + j;
            SetU32(file, at + 4 * j, f < fat ? fatSectors_[f] : kFree);
        }
        SetU32(file, at + 4 * perDifat, k + 1 < difat ? difatSectors_[k + 1] : kEnd);
    }
    return file;
}

int CompoundFile::Find(int parent, const std::string& name) const {
    // Looks at direct children only, in the order they were added, so the first of two equal names
    // wins.
    for (int k : entries_[parent].children)
        if (entries_[k].name == name) return k;
    return -1;
}

bool CompoundFile::Read(const Bytes& file, CompoundFile* out) {
    constexpr uint32_t kSector = kHeaderBytes;
    static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    auto u16 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The size test comes first, because u16 and u32 index the file without a check of their own.
    if (file.size() < kSector || std::memcmp(file.data(), sig, 8) != 0 || u16(0x1E) != 9 || u16(0x20) != 6 ||
        u32(0x48) != 0)
        return false;
    const uint32_t sectors = uint32_t(file.size() / kSector - 1);
    std::vector<uint32_t> fat;
    for (uint32_t k = 0; k < u32(0x2C) && k < 109; ++k) {
        const uint32_t s = u32(0x4C + 4 * k);
        if (s >= sectors) return false;
        for (uint32_t j = 0; j < 128; ++j) fat.push_back(u32(kSector + size_t(s) * kSector + 4 * j));
    }
    // A chain's bytes; empty when it leaves the file or loops.
    auto chain = [&](uint32_t s, size_t size, bool& ok) {
        Bytes b;
        // The count bounds the walk: a chain without repeats cannot have more sectors than the
        // file, so a looping one stops here without reaching kEnd.
        for (uint32_t n = 0; s != kEnd && n <= sectors; ++n) {
            if (s >= sectors || s >= fat.size()) break;
            const uint8_t* p = file.data() + kSector + size_t(s) * kSector;
            b.insert(b.end(), p, p + kSector);
            s = fat[s];
        }
        // Success needs both the end mark and enough bytes. The bytes collected are returned
        // either way, so callers that care must look at ok.
        ok = s == kEnd && b.size() >= size;
        b.resize(std::min(b.size(), size));
        return b;
    };
    bool ok = true;
    // The directory's length is not known beforehand, so the size asked for is the upper limit; ok
    // is therefore usually false here and is not tested.
    const Bytes dir = chain(u32(0x30), size_t(sectors) * kSector, ok);
    if (dir.size() < 128) return false;
    auto e32 = [&](uint32_t i, size_t at) {
        const size_t o = size_t(i) * 128 + at;
        return uint32_t(dir[o] | dir[o + 1] << 8 | dir[o + 2] << 16 | uint32_t(dir[o + 3]) << 24);
    };
    // Rounded up because streams are copied out in whole 64-byte mini sectors: a size of 100 asks
    // for 128.
    const Bytes miniStream = chain(e32(0, 116), (size_t(e32(0, 120)) + 63) / 64 * 64, ok);
    if (!ok) return false;
    Bytes miniFatBytes = chain(u32(0x3C), size_t(u32(0x40)) * kSector, ok);
    if (u32(0x40) && !ok) return false;
    // Used only to find each stream in this file; a later Build applies the writer's own cutoff_.
    const uint32_t cutoff = u32(0x38);
    const uint32_t count = uint32_t(dir.size() / 128);
    CompoundFile cf;
    std::memcpy(cf.entries_[0].clsid, dir.data() + 80, 16);
    std::vector<bool> seen(count, false);
    // Walks a storage's tree, adding every entry under `parent`.
    std::vector<std::pair<uint32_t, int>> todo{{e32(0, 76), 0}};
    seen[0] = true;
    while (!todo.empty()) {
        const auto [id, parent] = todo.back();
        todo.pop_back();
        if (id == kFree) continue;
        // A second visit to an id means a cycle or an entry linked from two places. The root is
        // marked beforehand, so a link back to it fails too.
        if (id >= count || seen[id]) return false;
        seen[id] = true;
        const uint8_t* p = dir.data() + size_t(id) * 128;
        const uint32_t nameBytes = uint32_t(p[64] | p[65] << 8);
        if (nameBytes < 2 || nameBytes > 64) return false;
        std::string name;
        // Stops before the terminator: nameBytes = 6 reads two characters.
        for (uint32_t k = 0; k + 2 < nameBytes; k += 2) {
            if (p[k + 1] != 0 || p[k] == 0 || p[k] >= 0x80) return false;
            name += char(p[k]);
        }
        // Left and right links are siblings and keep the parent; only the child link of a storage
        // moves down a level.
        todo.push_back({e32(id, 68), parent});
        todo.push_back({e32(id, 72), parent});
        if (p[66] == 1) {
            const int s = cf.AddStorage(parent, name);
            std::memcpy(cf.entries_[size_t(s)].clsid, p + 80, 16);
            todo.push_back({e32(id, 76), s});
        } else if (p[66] == 2) {
            const uint32_t size = e32(id, 120);
            Bytes data;
            if (size < cutoff) {
                uint32_t s = e32(id, 116);
                for (uint32_t n = 0; data.size() < size; ++n) {
                    // The count stops a looping mini chain, and the other tests keep both the copy
                    // and the link lookup inside their buffers. An empty stream never enters the
                    // loop, so its start is not examined.
                    if (n > miniStream.size() / 64 || size_t(s) * 64 + 64 > miniStream.size() ||
                        size_t(s) * 4 + 4 > miniFatBytes.size())
                        return false;
                    data.insert(data.end(), miniStream.begin() + long(s) * 64, miniStream.begin() + long(s) * 64 + 64);
                    const size_t at = size_t(s) * 4;
                    s = uint32_t(miniFatBytes[at] | miniFatBytes[at + 1] << 8 | miniFatBytes[at + 2] << 16 |
                                 uint32_t(miniFatBytes[at + 3]) << 24);
                }
                data.resize(size);
            } else {
                data = chain(e32(id, 116), size, ok);
                if (!ok) return false;
            }
            cf.AddStream(parent, name, data);
        } else {
            return false;
        }
    }
    *out = cf;
    return true;
}

uint32_t CompoundFile::EntryOffset(int entry) const {
    const uint32_t perDir = sector_ / 128;
    // With 512-byte sectors there are 4 entries in each, so entry 5 is the second one in the
    // second directory sector, 128 bytes in.
    return sector_ + dirSectors_[uint32_t(entry) / perDir] * sector_ + uint32_t(entry) % perDir * 128;
}

uint32_t CompoundFile::StreamOffset(int entry, uint32_t at) const {
    const Entry& e = entries_[entry];
    if (!e.mini) return sector_ + chains_[entry][at / sector_] * sector_ + at % sector_;
    // A mini stream position is turned into a regular one in two steps: with start 9 and at 10, m
    // is 586, which is byte 74 of the second mini stream sector.
    const uint32_t m = e.start * 64 + at;
    return sector_ + miniStreamSectors_[m / sector_] * sector_ + m % sector_;
}

uint32_t CompoundFile::FatEntryOffset(uint32_t sector) const {
    const uint32_t perFat = sector_ / 4;
    // With 512-byte sectors, sector 130 is described by entry 2 of the second FAT sector, 8 bytes
    // in.
    return sector_ + fatSectors_[sector / perFat] * sector_ + (sector % perFat) * 4;
}

}  // namespace av::testing
