// Our own writer of OLE2 compound files for the tests, the fuzzer seeds and
// the fixture tool: storages and streams in a tree, small streams in the
// mini stream, as many FAT and DIFAT sectors as asked for, and chains laid
// out forwards or backwards. It knows where everything went, so tests can
// corrupt a chosen field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace av::testing {

using Bytes = std::vector<uint8_t>;

struct WriterOptions {
    uint32_t minFatSectors = 0;    // at least this many FAT sectors (free entries)
    bool reverseChains = false;    // allocate each chain's sectors backwards
    bool scatterDifat = false;     // DIFAT sectors not next to each other
    bool noMiniStream = false;     // every stream in regular sectors
    uint32_t extraDirEntries = 0;  // empty directory entries at the end
    uint32_t sectorShift = 9;      // 12: 4,096-byte sectors (a version 4 file)
};

class CompoundFile {
public:
    CompoundFile();
    // Entries: the root is 0. Names are UTF-8 (stored as UTF-16), with
    // \x01..\x05 allowed as a first character.
    int AddStorage(int parent, const std::string& name);
    int AddStream(int parent, const std::string& name, const Bytes& data);
    Bytes& Data(int entry) { return entries_[entry].data; }
    // The child of `parent` called `name` (exactly), or -1.
    int Find(int parent, const std::string& name) const;

    // Reads a compound file made elsewhere (512-byte sectors, FAT listed in
    // the header, ASCII names) into entries with the same names, class ids
    // and bytes, so a test can add to it and build it anew. False when the
    // file is not such a file.
    static bool Read(const Bytes& file, CompoundFile* out);

    Bytes Build(const WriterOptions& o = WriterOptions());

    // Where things went in the last Build.
    uint32_t EntryOffset(int entry) const;          // of the 128-byte entry
    uint32_t StreamOffset(int entry, uint32_t at) const;  // file offset of stream byte `at`
    uint32_t FatEntryOffset(uint32_t sector) const;
    uint32_t StartSector(int entry) const { return entries_[entry].start; }
    uint32_t DirSectorCount() const { return uint32_t(dirSectors_.size()); }
    uint32_t FatSectorCount() const { return uint32_t(fatSectors_.size()); }
    uint32_t DifatSectorCount() const { return uint32_t(difatSectors_.size()); }

private:
    struct Entry {
        std::string name;
        int type;  // 1 storage, 2 stream, 5 root
        Bytes data;
        std::vector<int> children;
        uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
        uint32_t start = 0xFFFFFFFE;
        bool mini = false;
        uint8_t clsid[16] = {};
    };
    uint32_t BuildTree(const std::vector<int>& ids, size_t lo, size_t hi);
    std::vector<Entry> entries_;
    std::vector<uint32_t> dirSectors_, fatSectors_, difatSectors_, miniStreamSectors_;
    std::vector<std::vector<uint32_t>> chains_;  // per entry (regular sectors)
    uint32_t cutoff_ = 4096;
    uint32_t sector_ = 512;
};

// Little-endian appenders for building stream contents.
void PutU8(Bytes& b, uint8_t v);
void PutU16(Bytes& b, uint16_t v);
void PutU32(Bytes& b, uint32_t v);
void PutText(Bytes& b, const std::string& s);
void SetU16(Bytes& b, size_t at, uint16_t v);
void SetU32(Bytes& b, size_t at, uint32_t v);

}  // namespace av::testing
