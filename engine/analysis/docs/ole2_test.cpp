// The OLE2 reader and writer against compound files our writer makes:
// streams, storages, the mini stream, the FAT on demand, DIFAT sectors,
// chains laid out backwards, the directory on demand; corrupt headers,
// chains and links; in-place writes and the unlinking of streams.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bytes.h"
#include "ole2.h"
#include "testing/doc_harness.h"
#include "testing/ole2_writer.h"

namespace av::testing {
namespace {

// The i >> 8 term keeps 256-byte blocks apart, since i * 7 alone repeats every 256 bytes: with
// seed 3, bytes 0, 256 and 512 are 3, 4 and 5. A read that takes the wrong sector of a stream
// therefore shows.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

// A tree of streams of the sizes that matter around the mini-stream
// cut-off, in the root and two levels of storages.
struct Sample {
    CompoundFile cf;
    std::map<std::string, Bytes> streams;
    // Both maps are keyed by path; ids gives the directory entry number, which the writer's offset
    // functions and the raw links use.
    std::map<std::string, int> ids;
    // Ten sizes in three places give S0 to S29: the number divided by 3 picks the size, the
    // remainder the place. S29 is 29 / 3 = 9, so 20000 bytes, with remainder 2, so in Macros/VBA.
    // Tests name streams by this rule, so a change to the sizes or their order changes what they
    // cover.
    Sample() {
        const size_t sizes[] = {1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 20000};
        int s1 = cf.AddStorage(0, "Macros");
        int s2 = cf.AddStorage(s1, "VBA");
        int k = 0;
        for (size_t n : sizes) {
            for (int where : {0, s1, s2}) {
                const std::string name = "S" + std::to_string(k++);
                const std::string path = (where == 0 ? "" : where == s1 ? "Macros/" : "Macros/VBA/") + name;
                streams[path] = Pattern(n, uint8_t(k));
                ids[path] = cf.AddStream(where, name, streams[path]);
            }
        }
        streams["Macros/VBA/_VBA_PROJECT"] = Pattern(300, 9);
        ids["Macros/VBA/_VBA_PROJECT"] = cf.AddStream(s2, "_VBA_PROJECT", streams["Macros/VBA/_VBA_PROJECT"]);
    }
};

// A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectStreams(DocHarness& h, Sample& s) {
    for (auto& [path, bytes] : s.streams) {
        Bytes got;
        ASSERT_TRUE(h.Stream(path, &got)) << path;
        EXPECT_TRUE(got == bytes) << path;
    }
}

TEST(Ole2Reader, ReadsEveryStreamOfEveryLayout) {
    struct Case {
        const char* what;
        WriterOptions o;
        uint32_t budget;
        bool fatOnDemand, onDemand;
    };
    WriterOptions reverse;
    reverse.reverseChains = true;
    WriterOptions bigFat;
    bigFat.minFatSectors = 128;  // 64 KB of FAT: read on demand
    WriterOptions difat;
    // 300 - 109 = 191 entries, at 127 to a sector, need two DIFAT sectors, so a link between them
    // has to be followed.
    difat.minFatSectors = 300;   // 109 in the header, the rest in DIFAT sectors
    difat.scatterDifat = true;
    difat.reverseChains = true;
    const Case cases[] = {
        {"plain", WriterOptions(), 0xFFFFFFFF, false, false},
        {"backward chains", reverse, 0xFFFFFFFF, false, false},
        {"128 FAT sectors", bigFat, 0xFFFFFFFF, true, false},
        {"DIFAT sectors apart", difat, 0xFFFFFFFF, true, false},
        {"no memory for anything", WriterOptions(), 0, true, true},
        {"no memory for the tree", WriterOptions(), 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sample s;
        const Bytes file = s.cf.Build(c.o);
        DocHarness h;
        h.d()->memoryBudget = c.budget;
        // A budget of 1 is only a marker: the real figure depends on the built file, whose header
        // holds the mini FAT sector count at 0x40. It has to be set before Open, which keeps the
        // budget through its clearing.
        if (c.budget == 1) {
            // Room for the tables and the directory copy, not for the tree.
            h.d()->memoryBudget = (s.cf.FatSectorCount() + ReadU32LE(file.data() + 0x40) + s.cf.DirSectorCount()) * 512;
        }
        ASSERT_EQ(h.Open(file), 0);
        EXPECT_EQ(h.d()->fatOnDemand, c.fatOnDemand);
        EXPECT_EQ(h.d()->onDemand, c.onDemand);
        ExpectStreams(h, s);
        DirectoryNode n;
        // The path uses the stored spelling, while the node carries the folded name.
        EXPECT_TRUE(h.Find("Macros/VBA/_VBA_PROJECT", &n));
        EXPECT_STREQ(n.name, "VBAPROJECT");
        EXPECT_FALSE(h.Find("Macros/S0", &n)) << "S0 lives in the root";
    }
}

TEST(Ole2Reader, WorksWithoutThePageCache) {
    Sample s;
    DocHarness h;
    ASSERT_EQ(h.Open(s.cf.Build(), "DOC.DOC", false), 0);
    ExpectStreams(h, s);
}

TEST(Ole2Writer, AFailedWriteLeavesTheCachedPagesAsTheFileHolds) {
    Sample s;
    DocHarness h;
    const Bytes file = s.cf.Build();
    ASSERT_EQ(h.Open(file), 0);
    // OpenDocument refuses a state that is still open, so the harness closes first; its file stays
    // on disk for the second handle.
    h.Close();
    // The same file through a handle that cannot write.
    const std::string path = h.Path();
    const AvFileHandle readOnly = PortOpenFileRead(path.c_str());
    ASSERT_NE(readOnly, AV_NO_FILE);
    InitDocumentPageCache(h.ctx);
    ASSERT_EQ(OpenDocument(h.d(), path.c_str(), readOnly, uint32_t(file.size())), 0);
    // S15 is 512 bytes in the mini stream and S29 is 20000 bytes in regular sectors, so the
    // failure is tried on both kinds of storage.
    for (const char* name : {"S15", "Macros/VBA/S29"}) {
        SCOPED_TRACE(name);
        DirectoryNode n;
        ASSERT_TRUE(h.Find(name, &n));
        Bytes before(n.size), after(n.size);
        ASSERT_TRUE(ReadStreamAt(h.d(), &n, 0, before.data(), n.size));  // now in the cached pages
        const Bytes junk(n.size, 0xAA);
        // If the failed write left its 0xAA bytes in a cached page, the second read would return
        // them instead of the file's contents.
        EXPECT_FALSE(WriteStreamAt(h.d(), &n, 0, junk.data(), n.size));
        ASSERT_TRUE(ReadStreamAt(h.d(), &n, 0, after.data(), n.size));
        EXPECT_TRUE(after == before) << "a later read sees what the file holds";
    }
    CloseDocument(h.d());
    FreeDocumentPageCache(h.ctx);
    PortCloseFile(readOnly);
}

TEST(Ole2Reader, EnumeratesEveryEntryOnceInBothModes) {
    // The first budget sets no limit, so the directory tree is held; with 0 the entries are read
    // on demand.
    for (uint32_t budget : {0xFFFFFFFFu, 0u}) {
        Sample s;
        DocHarness h;
        h.d()->memoryBudget = budget;
        ASSERT_EQ(h.Open(s.cf.Build()), 0);
        DirectoryCursor cur{};
        DirectoryNode n;
        std::map<std::string, int> seen;
        int count = 0;
        while (NextDirectoryEntry(h.d(), &cur, &n) == 0) {
            ++seen[n.name];
            ++count;
        }
        // 31 streams, the root and two storages make 34. The total also catches an entry that is
        // returned twice, which the map would merge under one name.
        EXPECT_EQ(count, int(s.streams.size()) + 3);  // root and two storages
        EXPECT_EQ(seen["Root Entry"], 1);
        EXPECT_EQ(seen["Macros"], 1);
        EXPECT_EQ(seen["VBAPROJECT"], 1);
    }
}

TEST(Ole2Reader, FoldsNamesAsTheScannerComparesThem) {
    struct Case {
        std::string stored;
        const char* folded;
    };
    // In these cases underscores and leading control characters are dropped, while spaces and
    // letter case stay.
    const Case cases[] = {{"_VBA_PROJECT", "VBAPROJECT"},
                          {"_VBA_PROJECT_CUR", "VBAPROJECTCUR"},
                          {"\x01Ole10Native", "Ole10Native"},
                          {"Root Entry", "Root Entry"},
                          {"__SRP_3", "SRP3"},
                          {"\x05SummaryInformation", "SummaryInformation"}};
    for (const Case& c : cases) {
        // Names are stored as 16-bit units, low byte first, and the length counts the closing
        // zero: "Root Entry" has 10 characters, so 2 * 10 + 2 = 22 bytes.
        uint8_t raw[64] = {};
        for (size_t i = 0; i < c.stored.size(); ++i) raw[2 * i] = uint8_t(c.stored[i]);
        char out[33];
        EXPECT_TRUE(FoldEntryName(raw, uint16_t(2 * c.stored.size() + 2), out));
        EXPECT_STREQ(out, c.folded);
    }
    char out[33];
    uint8_t raw[64] = {'A'};
    // A length of 0 and one beyond the 64-byte field are refused.
    EXPECT_FALSE(FoldEntryName(raw, 0, out));
    EXPECT_FALSE(FoldEntryName(raw, 65, out));
    // Comparison ignores case but not length: a missing last letter makes the names differ.
    EXPECT_TRUE(NamesEqual("VBAPROJECT", "vbaProject"));
    EXPECT_FALSE(NamesEqual("VBAPROJECT", "VBAPROJEC"));
}

// Corrupt files: each is refused at open, never read past its bytes.
TEST(Ole2Reader, RefusesCorruptHeadersAndDirectories) {
    Sample base;
    const Bytes good = base.cf.Build();
    struct Case {
        const char* what;
        std::function<void(Bytes&, CompoundFile&)> corrupt;
        int expected;
    };
    // Header offsets used: 0x1E sector shift, 0x2C FAT sector count, 0x30 first directory sector,
    // 0x44 first DIFAT sector, 0x48 DIFAT sector count. In a directory entry, 64 is the name
    // length, 68 and 72 the sibling links and 76 the child link. The cases with 256 and 257 DIFAT
    // sectors mark both sides of the limit in LoadDifat.
    const Case cases[] = {
        {"signature", [](Bytes& b, CompoundFile&) { b[7] = 0; }, -1},
        {"no FAT sectors", [](Bytes& b, CompoundFile&) { SetU32(b, 0x2C, 0); }, -1},
        {"no directory", [](Bytes& b, CompoundFile&) { SetU32(b, 0x30, 0xFFFFFFFE); }, -1},
        // A compound file all the same, which this reader does not read.
        {"4096-byte sectors", [](Bytes& b, CompoundFile&) { SetU16(b, 0x1E, 12); }, kDocumentOtherSectorSize},
        {"sector shift 40", [](Bytes& b, CompoundFile&) { SetU16(b, 0x1E, 40); }, kDocumentOtherSectorSize},
        {"257 DIFAT sectors", [](Bytes& b, CompoundFile&) { SetU32(b, 0x48, 257); SetU32(b, 0x44, 0); }, -1},
        {"256 DIFAT sectors", [](Bytes& b, CompoundFile&) { SetU32(b, 0x48, 256); SetU32(b, 0x44, 0); }, 0},
        {"directory beyond the file", [](Bytes& b, CompoundFile&) { SetU32(b, 0x30, 0x00FFFFFF); }, -1},
        {"directory sector names itself",
         [](Bytes& b, CompoundFile& cf) {
             // The directory's first sector is made its own successor, so a walk without a loop
             // check would not end.
             const uint32_t s = ReadU32LE(b.data() + 0x30);
             SetU32(b, cf.FatEntryOffset(s), s);
         },
         -1},
        {"name of 65 bytes", [](Bytes& b, CompoundFile& cf) { SetU16(b, cf.EntryOffset(1) + 64, 65); }, -1},
        {"child link to its own parent",
         [](Bytes& b, CompoundFile& cf) { SetU32(b, cf.EntryOffset(1) + 76, 1); }, -1},
        {"sibling reached twice",
         [](Bytes& b, CompoundFile& cf) {
             // Two links to the same entry.
             const uint32_t child = ReadU32LE(b.data() + cf.EntryOffset(0) + 76);
             // The right link takes the value of the left one, so the entry on the left is reached
             // by two ways.
             const uint32_t left = ReadU32LE(b.data() + cf.EntryOffset(child) + 68);
             SetU32(b, cf.EntryOffset(child) + 72, left);
         },
         -1},
        {"links out of range are no links",
         [](Bytes& b, CompoundFile& cf) { SetU32(b, cf.EntryOffset(0) + 68, 0x7FFFFFFF); }, 0},
        {"cut in the header", [](Bytes& b, CompoundFile&) { b.resize(300); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sample s;
        // Rebuilt for each case, so that damage does not add up and the offsets from s.cf match b.
        Bytes b = s.cf.Build();
        c.corrupt(b, s.cf);
        for (uint32_t budget : {0xFFFFFFFFu, 0u}) {
            DocHarness h;
            h.d()->memoryBudget = budget;
            const int r = h.Open(b);
            if (budget == 0 && (std::string(c.what) == "child link to its own parent" ||
                                std::string(c.what) == "sibling reached twice" ||
                                std::string(c.what) == "name of 65 bytes")) {
                // Without the tree only the root is read at open; lookups
                // still end.
                DirectoryNode n;
                h.Find("Macros/VBA/S2", &n);
                continue;
            }
            EXPECT_EQ(r, c.expected);
            EXPECT_EQ(h.d()->open, r == 0);
        }
    }
}

TEST(Ole2Reader, ChainsThatLoopOrLeaveTheFileEndTheTransfer) {
    struct Case {
        const char* what;
        // 0 stands for the first sector, whose number is known only after the build; toSelf
        // overrides next.
        uint32_t next;  // written as the FAT entry of the stream's second sector
        bool toSelf;
    };
    const Case cases[] = {{"loop to the first sector", 0, false},
                          {"names itself", 0, true},
                          {"beyond the file", 0x00FFFFFF, false},
                          {"free", 0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompoundFile cf;
        // 20000 bytes is well over the mini-stream cut-off, so the stream has a regular FAT chain,
        // here of 40 sectors.
        const Bytes data = Pattern(20000, 3);
        const int id = cf.AddStream(0, "Big", data);
        Bytes b = cf.Build();
        const uint32_t first = cf.StartSector(id);
        // The FAT entry of a sector holds the number of its successor. Damaging the second
        // sector's entry leaves the first two sectors in reach in every case.
        const uint32_t second = ReadU32LE(b.data() + cf.FatEntryOffset(first));
        SetU32(b, cf.FatEntryOffset(second), c.toSelf ? second : c.next == 0 ? first : c.next);
        DocHarness h;
        ASSERT_EQ(h.Open(b), 0);
        DirectoryNode n;
        ASSERT_TRUE(h.Find("Big", &n));
        Bytes got(data.size());
        const uint32_t moved = ReadStream(h.d(), &n, got.data(), uint32_t(got.size()));
        if (c.next == 0 && !c.toSelf) {
            // A loop back to the start reads the same sectors again until
            // the size is reached: bounded by the size, never endless.
            EXPECT_EQ(moved, data.size());
        } else if (c.toSelf) {
            EXPECT_EQ(moved, data.size());
        } else {
            EXPECT_EQ(moved, 1024u);
        }
        // Only the first two sectors are compared, since what follows a damaged link is not the
        // stream's data.
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1024, data.begin()));
    }
}

TEST(Ole2Reader, HugeSizesAndLoopsAreBoundedByTheFile) {
    CompoundFile cf;
    const int id = cf.AddStream(0, "Big", Pattern(5000, 1));
    Bytes b = cf.Build();
    SetU32(b, cf.EntryOffset(id) + 120, 0xFFFFFFF0);  // a size the file cannot hold
    const uint32_t first = cf.StartSector(id);
    SetU32(b, cf.FatEntryOffset(first), first);  // and a chain that names itself
    DocHarness h;
    ASSERT_EQ(h.Open(b), 0);
    DirectoryNode n;
    ASSERT_TRUE(h.Find("Big", &n));
    // The target is below the claimed size, so it is not clamped; the transfers after it are what
    // must fail.
    EXPECT_EQ(SeekStream(h.d(), &n, 0x7FFFFFF0, kSeekFromStart), 0x7FFFFFF0u);
    uint8_t buf[64];
    EXPECT_EQ(ReadStream(h.d(), &n, buf, sizeof buf), 0u);
    EXPECT_EQ(ZeroStreamRange(h.d(), &n, 0x7FFFF000, 0x7FFFFFFF), -1) << "a write that cannot be made";
    EXPECT_EQ(h.File(), b) << "nothing written outside the file's sectors";
}

TEST(Ole2Reader, TransfersStopAtTheStreamSize) {
    Sample s;
    DocHarness h;
    ASSERT_EQ(h.Open(s.cf.Build()), 0);
    for (const char* path : {"S18", "Macros/S22"}) {  // 4095 and 4097 bytes
        SCOPED_TRACE(path);
        DirectoryNode n;
        ASSERT_TRUE(h.Find(path, &n));
        uint8_t buf[100];
        EXPECT_EQ(SeekStream(h.d(), &n, 10, kSeekFromEnd), n.size - 10);
        // 100 bytes are asked for and 10 remain, so the transfer is short. At the end both reads
        // and writes move nothing: a write cannot lengthen the stream.
        EXPECT_EQ(ReadStream(h.d(), &n, buf, sizeof buf), 10u);
        EXPECT_EQ(ReadStream(h.d(), &n, buf, sizeof buf), 0u);
        EXPECT_EQ(WriteStream(h.d(), &n, buf, sizeof buf), 0u);
        EXPECT_EQ(SeekStream(h.d(), &n, 1000000, kSeekForward), n.size);
        // ReadStreamAt gives all or nothing: 6 bytes from 5 before the end is a failure, not a
        // short read.
        EXPECT_FALSE(ReadStreamAt(h.d(), &n, n.size - 5, buf, 6));
    }
    const uint32_t size = uint32_t(h.File().size());
    h.Close();
    EXPECT_EQ(h.File().size(), size);
}

TEST(Ole2Writer, OverwritesOnlyTheStreamBytes) {
    for (const char* path : {"S3", "Macros/VBA/S29"}) {  // mini stream and regular sectors
        SCOPED_TRACE(path);
        Sample s;
        const Bytes before = s.cf.Build();
        DocHarness h;
        ASSERT_EQ(h.Open(before), 0);
        DirectoryNode n;
        ASSERT_TRUE(h.Find(path, &n));
        // Starting at offset 1, the 63-byte S3 gets 61 bytes, which leaves its first and last byte
        // untouched; S29 gets 700, which cross the sector boundary at 512.
        const Bytes text = Pattern(n.size > 700 ? 700 : n.size - 2, 0xA0);
        ASSERT_TRUE(WriteStreamAt(h.d(), &n, 1, text.data(), uint32_t(text.size())));
        // Read back through the cache, and in the file.
        Bytes got;
        ASSERT_TRUE(h.Stream(path, &got));
        Bytes expected = s.streams[path];
        std::copy(text.begin(), text.end(), expected.begin() + 1);
        EXPECT_TRUE(got == expected);
        const Bytes after = h.File();
        ASSERT_EQ(after.size(), before.size());
        const int id = s.ids[path];
        // Each changed byte of the file must be the place of some stream byte k as the writer laid
        // it out. A change that matches no k is a write outside the stream, and the first one ends
        // the scan.
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i] == before[i]) continue;
            bool inStream = false;
            for (uint32_t k = 0; k < n.size && !inStream; ++k) inStream = s.cf.StreamOffset(id, k) == i;
            EXPECT_TRUE(inStream) << "byte " << i << " changed";
            if (!inStream) break;
        }
    }
}

TEST(Ole2Writer, UnlinkedStreamLeavesItsSiblingsReachable) {
    for (uint32_t budget : {0xFFFFFFFFu, 0u}) {
        Sample s;
        const Bytes before = s.cf.Build();
        // The middle of the root's balanced tree has both sub-trees.
        const uint32_t rootChild = ReadU32LE(before.data() + s.cf.EntryOffset(0) + 76);
        std::string victim;
        // ids holds streams only, so victim stays empty if the top entry is the storage Macros.
        for (auto& [path, id] : s.ids)
            if (uint32_t(id) == rootChild) victim = path;
        ASSERT_FALSE(victim.empty());
        // Both sibling links must be in use, otherwise the deletion would not have to rejoin two
        // sub-trees.
        ASSERT_NE(ReadU32LE(before.data() + s.cf.EntryOffset(int(rootChild)) + 68), 0xFFFFFFFFu);
        ASSERT_NE(ReadU32LE(before.data() + s.cf.EntryOffset(int(rootChild)) + 72), 0xFFFFFFFFu);
        DocHarness h;
        h.d()->memoryBudget = budget;
        ASSERT_EQ(h.Open(before), 0);
        DirectoryNode root;
        OpenStorage(h.d(), &root, nullptr, nullptr);
        char folded[33];
        uint8_t raw[64] = {};
        // The victim lies in the root, so its path is its bare name. DeleteStreamEntry is given
        // the folded form.
        for (size_t i = 0; i < victim.size(); ++i) raw[2 * i] = uint8_t(victim[i]);
        FoldEntryName(raw, uint16_t(2 * victim.size() + 2), folded);
        EXPECT_EQ(DeleteStreamEntry(h.d(), &root, folded), 1);
        EXPECT_EQ(DeleteStreamEntry(h.d(), &root, folded), 0) << "gone";
        s.streams.erase(victim);
        ExpectStreams(h, s);
        // Again after reopening, from the file.
        const Bytes after = h.File();
        // The check above could be met by the state in memory; a second document shows that the
        // links were written to the file.
        DocHarness again;
        ASSERT_EQ(again.Open(after), 0);
        ExpectStreams(again, s);
        DirectoryNode n;
        EXPECT_FALSE(again.Find(victim, &n));
    }
}

}  // namespace
}  // namespace av::testing
