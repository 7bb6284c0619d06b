// Boot location and boot repair routines on crafted sectors of an
// in-memory disk: the value each hands to the boot commands, the sector
// each writes back byte for byte, and what a failure leaves on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "bytes.h"
#include "routines.h"
#include "routines_internal.h"
#include "routines_test_util.h"
#include "sectorio.h"
#include "seams.h"
#include "test_support.h"

namespace av {
namespace {

using test::Bytes;
using test::Sector;

// BIOS drive numbers, where bit 7 marks a hard disk. The tests pair drive 0 with class 33 and
// drive 0x80 with class 34.
constexpr AvU8 kDiskA = 0;
constexpr AvU8 kHard = 0x80;

// A sector of recognisable bytes, ending in the boot signature.
Sector Pattern(int seed) {
    Sector s(512);
    // Seed 1 starts 8, 21, 34. Because 13 is odd, 256 neighbouring bytes are all different, so a
    // copy taken from the wrong offset shows up. The second half repeats the first up to the
    // signature, which is the same for every seed.
    for (size_t i = 0; i < 512; ++i) s[i] = AvU8(i * 13 + size_t(seed) * 7 + 1);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// A sector of recognisable bytes that can stand as an MBR: one active
// FAT16 entry, the other entries empty.
Sector MbrPattern(int seed) {
    Sector s = Pattern(seed);
    // Clears the 64 bytes of the partition table, so that no pattern byte can pass for an active
    // flag or a partition type in the other three entries.
    std::fill(s.begin() + 446, s.begin() + 510, 0);
    s[446] = 0x80;
    s[447] = 1;
    s[448] = 1;
    s[450] = 0x06;
    return s;
}

// Fixture shared by the tests. A test puts the hidden copy on the in-memory disk, calls Infected
// to place the sector under repair, starts a routine by its slot number through Run, and compares
// the disk afterwards through Written or At. Run gives 1 when the routine itself wrote the
// repaired sector and 0 otherwise; after a 0, routineOutcome tells a hand-over to the commands (0)
// from a failure (4).
class BootRoutines : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: dir has to precede rc, which is
    // built from its path, and rc has to precede ctx and disk, which refer into it.
    std::filesystem::path dir = avtest::FreshTempDir("av_routines_boot");
    test::RoutineContext rc{(dir / "OBJECT.BIN").string()};
    AvBuffer* ctx = rc.ctx;
    test::MemoryDisk& disk = rc.disk;
    // Places are given as head, cylinder, sector, here as in disk.Put and At. Sectors count from
    // 1, heads and cylinders from 0.
    const SectorPlace kBoot{0, 0, 1};

    // A fatal failure in SetUp keeps the test body from running, so the tests can use ctx without
    // checking it again.
    void SetUp() override { ASSERT_NE(ctx, nullptr); }
    void TearDown() override {
        rc.CloseFile();
        std::error_code ignored;
        // The overload with an error_code reports a directory that can't be removed without
        // throwing, so cleaning up doesn't fail a test.
        std::filesystem::remove_all(dir, ignored);
    }

    // The infected sector is both on the disk at SectorLocation and in the
    // work buffer.
    void Infected(const Sector& s, AvU8 drive = kDiskA, AvU16 cls = 33, AvU32 hit = 0) {
        // With the sector on the disk as well, a test that expects no write can compare Written
        // with the infected sector.
        disk.Put(drive, 0, 0, 1, s);
        rc.Boot(s, drive, kBoot, cls, hit);
    }
    AvU16 Run(AvU16 n) { return RunSpecialRoutine(ctx, n); }
    Sector At(AvU8 drive, AvU16 h, AvU16 c, AvU16 s) {
        const Sector* p = disk.Get(drive, h, c, s);
        // A place that holds no sector gives an empty vector, which differs from any 512-byte
        // expectation, so the comparison fails without a null pointer being read.
        return p ? *p : Sector();
    }
    Sector Written(AvU8 drive = kDiskA) { return At(drive, 0, 0, 1); }
};

// ---- Location routines ---------------------------------------------------------------

struct LocationCase {
    AvU16 slot;
    std::vector<std::pair<AvU32, AvU8>> bytes;  // sector bytes set before the call
    Bytes scratch;                              // the value at the start of the scratch
};

// Fills the geometry fields of the BIOS parameter block and leaves the other bytes alone. Words
// are little-endian: a total of 2880 is 0x0B40, so offset 0x13 holds 0x40 and 0x14 holds 0x0B.
// Sectors per cluster is a single byte, and the high half of that argument is dropped.
void SetBpb(Sector& s, AvU16 perCluster, AvU16 root, AvU16 total, AvU8 media, AvU16 perFat, AvU16 perTrack,
            AvU16 heads) {
    s[0x0D] = AvU8(perCluster);
    WriteU16LE(&s[0x11], root);
    WriteU16LE(&s[0x13], total);
    s[0x15] = media;
    WriteU16LE(&s[0x16], perFat);
    WriteU16LE(&s[0x18], perTrack);
    WriteU16LE(&s[0x1A], heads);
}

TEST_F(BootRoutines, LocationRoutinesLeaveTheirValueForTheCommands) {
    // A row without bytes shows the answer for the base layout of 224 root entries, 9 sectors per
    // FAT, 18 sectors per track and 2 heads. Slot 46, for example, sees 9, which is above 7, and
    // leaves 14. Slot 121 leaves head, cylinder and sector in that order, and a type above 3 falls
    // back to 0, 0, 7. Slot 133 looks only at the low byte of the total.
    const LocationCase cases[] = {
        // 22: byte 251 = 11 → sector byte 10 = 6 → the word at 120, plus 1.
        {22, {{251, 11}, {10, 6}, {120, 0x34}, {121, 0x12}}, {0x35, 0x12}},
        // 31: (0x0105 - 2) x 2 + 0x0010.
        {31, {{0x36, 0x05}, {0x37, 0x01}, {0x1F, 0x10}, {0x20, 0}}, {0x16, 0x02}},
        {32, {{0x15, 0xF0}}, {15, 0}},
        {32, {{0x15, 0xFD}}, {3, 0}},
        {32, {{0x15, 0xF8}, {0x18, 9}}, {5, 0}},
        {32, {{0x15, 0xF8}}, {14, 0}},
        // 44 with 'd': ror(224, 5) = 7, + 9 = 16, rol 1 = 32; 32 / 18, 32 % 18 + 1.
        {44, {{0x34, 'd'}}, {1, 15}},
        {44, {}, {0, 11}},
        // 184: ror(224, 5) + 9 = 16 as a word, rol 1 = 32.
        {184, {}, {1, 15}},
        {46, {}, {14, 0}},
        {46, {{0x16, 3}}, {3, 0}},
        {46, {{0x16, 7}}, {5, 0}},
        {54, {{0x16, 2}}, {9, 0, 0, 0}},
        {54, {{0x16, 6}}, {1, 0, 5, 0}},
        {54, {}, {1, 0, 14, 0}},
        {107, {{0x16, 2}, {0x140, 0xA1}}, {0xA1}},
        {107, {{0x16, 3}, {0x147, 0xA2}}, {0xA2}},
        {107, {{0x14A, 0xA3}}, {0xA3}},
        // 116: 224 / 16 + 18 = 32: sector 32 % 18 + 1, head 1 % 2, cylinder (1 / 2) % 2.
        {116, {}, {15, 1, 0}},
        {121, {{53, 0}}, {1, 39, 9}},
        {121, {{53, 1}}, {1, 79, 15}},
        {121, {{53, 2}}, {1, 79, 9}},
        {121, {{53, 3}}, {1, 79, 18}},
        {121, {{53, 9}}, {0, 0, 7}},
        // 127: 18 + 14 + 1 - 18 = 15.
        {127, {}, {0, 15}},
        {133, {{0x13, 0x60}}, {14}},
        {133, {{0x13, 0x40}}, {15}},
        {133, {{0x13, 0xA0}}, {5}},
        {133, {{0x13, 0x61}}, {3}},
        {181, {{0x41, 1}}, {15, 0}},
        {181, {}, {18, 0}},
    };
    for (const LocationCase& c : cases) {
        Sector s = Pattern(1);
        SetBpb(s, 2, 224, 2880, 0xF0, 9, 18, 2);
        // The marker of slot 44 and the flag of slot 181 start out absent, so a row that doesn't
        // set them takes the other branch whatever the pattern holds there.
        s[0x34] = 0;
        s[0x41] = 0;
        // The row's bytes go in last so that they win over the base layout. Setting 0x16 to 3
        // turns 9 sectors per FAT into 3, as the high byte at 0x17 is already 0.
        for (const auto& [at, v] : c.bytes) s[at] = v;
        Infected(s);
        // A known filler shows how far the routine writes: the byte just after the expected value
        // must still be 0xEE.
        std::memset(ctx->repairScratch, 0xEE, sizeof ctx->repairScratch);
        SCOPED_TRACE(::testing::Message() << "slot " << c.slot);
        EXPECT_EQ(Run(c.slot), 0);
        // The routines set the outcome to failed on entry and change it to 0 only when they hand
        // over, so a 0 proves that the computation reached its end.
        EXPECT_EQ(ctx->obj.routineOutcome, 0);
        EXPECT_EQ(Bytes(ctx->repairScratch, ctx->repairScratch + c.scratch.size()), c.scratch);
        EXPECT_EQ(ctx->repairScratch[c.scratch.size()], 0xEE);
        // The list is not cleared between rows, so it covers every slot run so far. Sectors placed
        // with Put don't count as writes.
        EXPECT_TRUE(disk.writes.empty());
    }
}

TEST_F(BootRoutines, LocationFromThePartitionWords) {
    Sector s = Pattern(2);
    WriteU16LE(&s[0x1B0], 0x2A47);  // cylinder 0x2A with bits 8-9 = 1, sector 7
    s[0x1B3] = 3;
    Infected(s, kHard, 34);
    EXPECT_EQ(Run(134), 0);
    EXPECT_EQ(ctx->obj.routineOutcome, 0);
    // The place is where the original is read back from; the object being
    // repaired stays the MBR.
    EXPECT_TRUE(ctx->boot.readBackChosen);
    EXPECT_EQ(ctx->boot.readBack.head, 3);
    EXPECT_EQ(ctx->boot.readBack.cylinder, 0x2A);
    // The word is split into bytes but not unpacked: 0x2A47 gives 0x2A and 0x47. The top two bits
    // of 0x47 are still bits 8-9 of the cylinder and the low six are sector 7, so whoever uses
    // this place must pass both on in the packed form.
    EXPECT_EQ(ctx->boot.readBack.sector, 0x47);
    EXPECT_TRUE(IsFirstSector(ctx->boot.location));
}

// The routines return before they hand over, which leaves the 4 set on entry. Slot 44 needs its
// marker 'd' here, because without it the routine answers 0 and 11 and never divides by the
// sectors per track.
TEST_F(BootRoutines, ImpossibleLocationsAskForTheCleanImage) {
    struct Case {
        AvU16 slot;
        std::vector<std::pair<AvU32, AvU8>> bytes;
    } cases[] = {
        {22, {{251, 0}}},                  // no byte before offset 0
        {44, {{0x34, 'd'}, {0x18, 0}, {0x19, 0}}},  // no sectors per track
        {184, {{0x18, 0}, {0x19, 0}}},
        {116, {{0x1A, 0}, {0x1B, 0}}},     // no heads
    };
    for (const Case& c : cases) {
        Sector s = Pattern(3);
        SetBpb(s, 2, 224, 2880, 0xF0, 9, 18, 2);
        for (const auto& [at, v] : c.bytes) s[at] = v;
        Infected(s);
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(Run(c.slot), 0);
        EXPECT_EQ(ctx->obj.routineOutcome, 4);
    }
}

TEST_F(BootRoutines, BootRoutinesRefuseFiles) {
    ASSERT_TRUE(rc.File(Bytes(600, 0x90), kClassComLike, 0));
    for (AvU16 n : {5, 6, 7, 13, 22, 31, 108, 120, 141, 178, 198}) {
        ctx->obj.routineOutcome = 4;
        EXPECT_EQ(Run(n), 0) << n;
    }
    // Both lists are checked once after the loop, since a read or write by any of the slots would
    // still be in them.
    EXPECT_TRUE(disk.reads.empty());
    EXPECT_TRUE(disk.writes.empty());
}

// ---- Repair routines -------------------------------------------------------------------

TEST_F(BootRoutines, Sector6GoesToTheBootSector) {
    // Slot 5 takes its copy from head 0, cylinder 0, sector 6 and writes it back whole, so nothing
    // of the infected sector may remain.
    const Sector clean = Pattern(4);
    disk.Put(kDiskA, 0, 0, 6, clean);
    Infected(Pattern(5));
    EXPECT_EQ(Run(5), 1);
    EXPECT_EQ(Written(), clean);
    EXPECT_EQ(ctx->fullError.repairStep, 22);  // one read and one write after step 20
}

TEST_F(BootRoutines, ASavedSectorWithoutTheSignatureIsNotWritten) {
    Sector bad = Pattern(4);
    // Only the second signature byte is spoiled and 0x55 stays, so a check of the first byte alone
    // would let this sector through.
    bad[511] = 0;
    disk.Put(kDiskA, 0, 0, 6, bad);
    const Sector infected = Pattern(5);
    Infected(infected);
    EXPECT_EQ(Run(5), 0);
    EXPECT_EQ(ctx->obj.routineOutcome, 4);
    EXPECT_EQ(Written(), infected);
}

TEST_F(BootRoutines, IndexXor) {
    const Sector clean = Pattern(6);
    Sector saved(512), infected = Pattern(7);
    // Each byte is XORed with the low 8 bits of its own offset, so the keys run 0 to 255 twice:
    // byte 257 uses 1, the same as byte 1.
    for (size_t i = 0; i < 512; ++i) saved[i] = AvU8(clean[i] ^ i);
    const AvU8 key = 0x5C;
    // The key itself stands unencrypted at 508, and the head, cylinder and sector are each XORed
    // with it. Cylinder 79 (0x4F), for instance, is stored as 0x13.
    infected[508] = key;
    infected[143] = 1 ^ key;
    infected[146] = 79 ^ key;
    infected[145] = 14 ^ key;
    disk.Put(kDiskA, 1, 79, 14, saved);
    Infected(infected);
    EXPECT_EQ(Run(6), 1);
    EXPECT_EQ(Written(), clean);
}

TEST_F(BootRoutines, DisketteCopyOfTheThreeSizesAndNoOther) {
    struct Case {
        AvU16 total;
        AvU16 sector;  // 0: no copy for this size
    } cases[] = {{1440, 4}, {2400, 13}, {2880, 14}, {720, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        // Each size starts with an empty disk and read list. Otherwise a copy left by the previous
        // size could be found, and reads.front() would not be this round's first read.
        disk.sectors.clear();
        disk.reads.clear();
        Sector infected = Pattern(8), copy = Pattern(9);
        WriteU16LE(&infected[0x13], c.total);
        std::memcpy(&infected[256], "ZV07", 4);
        if (c.sector) disk.Put(kDiskA, 1, 0, c.sector, copy);
        Infected(infected);
        if (!c.sector) {
            EXPECT_EQ(Run(7), 0);
            EXPECT_EQ(ctx->obj.routineOutcome, 4);
            // A size outside the three is turned down before the disk is touched, not after a
            // failed read.
            EXPECT_TRUE(disk.reads.empty());
            continue;
        }
        Sector expected = infected;
        std::copy(copy.begin(), copy.begin() + 2, expected.begin());
        // Only bytes 0-1 and 64-95 come from the copy. The parameter block and everything else
        // keep the values of the infected sector.
        std::copy(copy.begin() + 64, copy.begin() + 96, expected.begin() + 64);
        EXPECT_EQ(Run(7), 1);
        EXPECT_EQ(Written(), expected);
        EXPECT_EQ(disk.reads.front(), (test::MemoryDisk::Place{kDiskA, 1, 0, c.sector}));
    }
}

TEST_F(BootRoutines, DisketteCopyOnAHardDiskTakesThePartitionTable) {
    Sector infected = Pattern(10), copy = MbrPattern(11);
    std::memcpy(&infected[256], "ZV07", 4);
    // On a hard disk the copy is at head 0, sector 4, and the total in the sector doesn't choose
    // the place; the test leaves that field at its pattern value.
    disk.Put(kHard, 0, 0, 4, copy);
    Infected(infected, kHard, 34);
    Sector expected = infected;
    std::copy(copy.begin(), copy.begin() + 2, expected.begin());
    std::copy(copy.begin() + 64, copy.begin() + 96, expected.begin() + 64);
    // Besides the two pieces a diskette gets, bytes 446-509 are taken over, which is the whole
    // partition table.
    std::copy(copy.begin() + 446, copy.begin() + 510, expected.begin() + 446);
    EXPECT_EQ(Run(7), 1);
    EXPECT_EQ(Written(kHard), expected);
}

TEST_F(BootRoutines, DisketteCopyWithoutTheMarkWritesNothing) {
    Sector infected = Pattern(8);
    WriteU16LE(&infected[0x13], 2880);
    // The size is a known one and the copy is in its place, so the absent mark at 256 is the only
    // reason for the refusal.
    disk.Put(kDiskA, 1, 0, 14, Pattern(9));
    Infected(infected);
    EXPECT_EQ(Run(7), 0);
    EXPECT_EQ(Written(), infected);
}

TEST_F(BootRoutines, DisableBeforeHit) {
    const Sector infected = Pattern(12);
    Infected(infected, kDiskA, 33, 100);
    Sector expected = infected;
    // With the hit at 100 the byte at 99 is zeroed. The pattern has 92 there, so the change is
    // visible.
    expected[99] = 0;
    EXPECT_EQ(Run(13), 1);
    EXPECT_EQ(Written(), expected);
    Infected(infected, kDiskA, 33, 0);  // no byte before the hit in the sector
    EXPECT_EQ(Run(13), 0);
}

TEST_F(BootRoutines, FortyBytes) {
    const Sector clean = Pattern(13);
    Sector infected = Pattern(14), saved = Pattern(15);
    infected[82] = 1;
    infected[79] = 40;
    infected[78] = 3;
    // The 40 bytes lie together in the saved sector from offset 6 but belong in two places: 6-7 go
    // to 0-1, and the 38 bytes at 8-45 go to 54-91.
    std::copy(clean.begin(), clean.begin() + 2, saved.begin() + 6);
    std::copy(clean.begin() + 54, clean.begin() + 92, saved.begin() + 8);
    disk.Put(kDiskA, 1, 40, 3, saved);
    Infected(infected);
    Sector expected = infected;
    std::copy(clean.begin(), clean.begin() + 2, expected.begin());
    std::copy(clean.begin() + 54, clean.begin() + 92, expected.begin() + 54);
    EXPECT_EQ(Run(19), 1);
    EXPECT_EQ(Written(), expected);
}

TEST_F(BootRoutines, LinearMinus128) {
    const Sector clean = Pattern(16);
    Sector infected = Pattern(17), saved(512);
    // The division needs a real geometry, as the pattern's own values would lead elsewhere. With
    // 18 sectors and 2 heads, 41 / 18 gives track 2, which is head 2 % 2 = 0 and cylinder 2 / 2 =
    // 1.
    SetBpb(infected, 1, 224, 2880, 0xF0, 9, 18, 2);
    WriteU16LE(&infected[32], 40);  // linear 41: sector 41 % 18 + 1 = 6, head 0, cylinder 1
    // The sum wraps at 256, so 0x90 is stored as 0x10, and subtracting 128 in bytes brings it
    // back.
    for (size_t i = 0; i < 512; ++i) saved[i] = AvU8(clean[i] + 128);
    disk.Put(kDiskA, 0, 1, 6, saved);
    Infected(infected);
    EXPECT_EQ(Run(23), 1);
    EXPECT_EQ(Written(), clean);
}

TEST_F(BootRoutines, SwappedNibbles) {
    const Sector clean = Pattern(18);
    Sector infected = Pattern(19), saved = Pattern(20);
    infected[35] = 0;
    infected[32] = 5;
    infected[31] = 2;  // sector 2 + 8
    // The first 46 bytes are kept at 348-393 with their halves exchanged: 0x3A is stored as 0xA3.
    // The cast drops the bits that the left shift pushes above the byte.
    for (int i = 0; i < 46; ++i) saved[348 + i] = AvU8((clean[i] << 4) | (clean[i] >> 4));
    disk.Put(kDiskA, 0, 5, 10, saved);
    Infected(infected);
    Sector expected = infected;
    std::copy(clean.begin(), clean.begin() + 46, expected.begin());
    EXPECT_EQ(Run(33), 1);
    EXPECT_EQ(Written(), expected);
}

TEST_F(BootRoutines, PieceIntoTheCopyBeforeTheHit) {
    Sector infected = Pattern(21), saved = Pattern(22);
    const AvU32 hit = 100;
    infected[hit + 20] = 1;
    infected[hit + 18] = 30;
    infected[hit + 17] = 4;
    disk.Put(kDiskA, 1, 30, 4, saved);
    Infected(infected, kDiskA, 33, hit);
    Sector expected = infected;
    // The 29 bytes at 475-503 go in from one byte before the hit, here 99-127. That range takes in
    // the place bytes at 117, 118 and 120, so they are replaced too.
    std::copy(saved.begin() + 475, saved.begin() + 504, expected.begin() + hit - 1);
    EXPECT_EQ(Run(38), 1);
    EXPECT_EQ(Written(), expected);
    // Too near the end of the sector for the 29 bytes: nothing read.
    disk.reads.clear();
    // From 489, 29 bytes would reach 517, beyond the last offset 511.
    Infected(infected, kDiskA, 33, 490);
    EXPECT_EQ(Run(38), 0);
    EXPECT_TRUE(disk.reads.empty());
}

TEST_F(BootRoutines, KeyedNextSectors) {
    struct Case {
        AvU16 slot;
        // place holds the offsets of the head, cylinder and sector bytes in the infected sector.
        // keyAt is the key's offset in the sector they point to; the data starts at offset from,
        // next sectors further on, and is bytes long.
        AvU32 place[3], keyAt, next, from, bytes;
    } cases[] = {{42, {120, 117, 116}, 9, 1, 376, 34}, {45, {128, 125, 124}, 16, 2, 100, 66}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const Sector clean = Pattern(23);
        Sector infected = Pattern(24), first = Pattern(25), next = Pattern(26);
        infected[c.place[0]] = 1;
        infected[c.place[1]] = 60;
        infected[c.place[2]] = 5;
        // The key is stored one way round and applied with its bytes exchanged: a plain word
        // 0x0000 is kept as 0x3412.
        const AvU16 key = 0x1234, swapped = 0x3412;
        WriteU16LE(&first[c.keyAt], key);
        Bytes plain(clean.begin(), clean.begin() + 2);
        // The encrypted run is continuous, but its first two bytes belong at 0 and the rest from
        // 96: 32 bytes for slot 42 and 64 for slot 45.
        plain.insert(plain.end(), clean.begin() + 96, clean.begin() + 96 + (c.bytes - 2));
        for (AvU32 i = 0; i < c.bytes; i += 2) WriteU16LE(&next[c.from + i], AvU16(ReadU16LE(&plain[i]) ^ swapped));
        disk.Put(kDiskA, 1, 60, 5, first);
        disk.Put(kDiskA, 1, 60, AvU16(5 + c.next), next);
        Infected(infected);
        Sector expected = infected;
        std::copy(clean.begin(), clean.begin() + 2, expected.begin());
        std::copy(clean.begin() + 96, clean.begin() + 96 + (c.bytes - 2), expected.begin() + 96);
        EXPECT_EQ(Run(c.slot), 1);
        EXPECT_EQ(Written(), expected);
    }
}

TEST_F(BootRoutines, ChainedXor) {
    const AvU32 hit = 60;
    Sector infected = Pattern(27), plain = Pattern(28);
    infected[hit + 21] = 0;
    infected[hit + 18] = 2;
    infected[hit + 17] = 9;
    // This offset lies inside the encrypted range 75-202, so it has to be set before the
    // encryption below, and the routine can read it only after decrypting.
    plain[100] = 200;  // where the 37 bytes go
    Sector saved = plain;
    // Each byte is XORed with the stored byte before it, so the loop must run upwards, starting
    // from the plain byte at 74. Decrypting needs the stored neighbour too, not the one already
    // decrypted.
    for (AvU32 i = 75; i < 75 + 128; ++i) saved[i] = AvU8(plain[i] ^ saved[i - 1]);
    disk.Put(kDiskA, 0, 2, 9, saved);
    Infected(infected, kDiskA, 33, hit);
    Sector expected = infected;
    // Bytes 160-196 also lie in the encrypted range. They land at 200-236 because the byte at 100
    // says 200.
    std::copy(plain.begin() + 160, plain.begin() + 197, expected.begin() + 200);
    EXPECT_EQ(Run(67), 1);
    EXPECT_EQ(Written(), expected);
}

TEST_F(BootRoutines, Xor2EByDiskKind) {
    for (AvU8 kind : {AvU8(0xF2), AvU8(0xF0)}) {
        SCOPED_TRACE(int(kind));
        const Sector clean = Pattern(29);
        Sector infected = Pattern(30), saved(512);
        // The byte at 56 picks the pair that gives the place: 0xF2 uses head 117 and sector 114,
        // 0xF0 uses head 221 and sector 218. Both pairs are filled in both rounds, but only the
        // right place holds a sector, so a wrong choice finds nothing.
        infected[56] = kind;
        infected[117] = 1;
        infected[114] = 3;
        infected[221] = 0;
        infected[218] = 12;
        for (size_t i = 0; i < 512; ++i) saved[i] = clean[i] ^ 0x2E;
        disk.sectors.clear();
        if (kind == 0xF2) disk.Put(kDiskA, 1, 0, 3, saved);
        else disk.Put(kDiskA, 0, 0, 12, saved);
        Infected(infected);
        EXPECT_EQ(Run(84), 1);
        EXPECT_EQ(Written(), clean);
    }
}

TEST_F(BootRoutines, PartitionEndsGiveTheFirstSectorWithTheSignature) {
    Sector mbr = Pattern(31);
    for (int e = 0; e < 4; ++e) std::fill(mbr.begin() + 446 + 16 * e, mbr.begin() + 462 + 16 * e, 0);
    auto End = [&](int e, AvU8 head, AvU8 sector, AvU8 cylinder) {
        mbr[446 + 16 * e + 5] = head;
        mbr[446 + 16 * e + 6] = sector;
        mbr[446 + 16 * e + 7] = cylinder;
    };
    End(0, 3, 9, 0x10);   // a partition's boot sector: signed, but no MBR
    End(1, 5, 17, 0x20);  // its sector has no signature
    End(2, 8, 3, 0x40);
    Sector bootSector = Pattern(30), noSignature = Pattern(32), clean = MbrPattern(33);
    std::fill(bootSector.begin() + 446, bootSector.begin() + 510, 0);
    noSignature[510] = 0;
    // Each partition end leads to the same sector one head lower and one cylinder higher: head 3,
    // cylinder 0x10, sector 9 becomes 2, 0x11, 9.
    disk.Put(kHard, 2, 0x11, 9, bootSector);
    disk.Put(kHard, 4, 0x21, 17, noSignature);
    disk.Put(kHard, 7, 0x41, 3, clean);
    Infected(mbr, kHard, 34);
    EXPECT_EQ(Run(108), 1);
    EXPECT_EQ(Written(kHard), clean);
    // A read that fails ends the search.
    disk.sectors.erase(test::MemoryDisk::Place{kHard, 4, 0x21, 17});
    // The first run replaced the sector, so the infected one is put back. The good copy for the
    // third entry is still on the disk, yet the missing sector for the second must stop the search
    // before it.
    Infected(mbr, kHard, 34);
    EXPECT_EQ(Run(108), 0);
    EXPECT_EQ(Written(kHard), mbr);
}

TEST_F(BootRoutines, RotatedWordsThenInvertedSector) {
    Sector plain = Pattern(34);
    plain[52] = 1;
    plain[49] = 70;
    plain[48] = 8;  // sector 7
    // The copy is made after the place bytes are set. They lie at 48-52, inside the rotated range
    // 20-83, so the routine must undo the rotation before it can find the saved sector.
    Sector infected = plain;
    AvU16 key = 0x8421;
    WriteU16LE(&infected[8], key);
    for (int i = 0; i < 32; ++i) {
        // The count is the low four bits of a key that itself turns left by one each step: 0x8421
        // gives 1, then 0x0843 gives 3. The key word at 8 lies outside the range and stays
        // readable.
        WriteU16LE(&infected[20 + 2 * i], rt::Rol16(ReadU16LE(&plain[20 + 2 * i]), key & 15));
        key = rt::Rol16(key, 1);
    }
    const Sector clean = Pattern(35);
    Sector saved(512);
    for (size_t i = 0; i < 512; i += 2) WriteU16LE(&saved[i], AvU16(~ReadU16LE(&clean[i])));
    disk.Put(kDiskA, 1, 70, 7, saved);
    Infected(infected);
    EXPECT_EQ(Run(118), 1);
    EXPECT_EQ(Written(), clean);
}

TEST_F(BootRoutines, CleanImageRequests) {
    for (AvU16 n : {120, 125}) {
        Infected(Pattern(36));
        EXPECT_EQ(Run(n), 0);
        // Outcome 3 is kept apart from 4: these slots make a request and have not failed at a
        // repair.
        EXPECT_EQ(ctx->obj.routineOutcome, 3);
    }
    EXPECT_TRUE(disk.writes.empty());
}

TEST_F(BootRoutines, RotatingKeyIntoTheFirstSector) {
    Sector infected = Pattern(37), saved = Pattern(38), first = Pattern(39);
    infected[27] = 9;
    const Bytes plain(41, 0xA7);
    AvU8 key = 0x81;
    saved[70] = key;
    for (int i = 0; i < 41; ++i) {
        // The key at 70 starts as 0x81 and turns left after each byte, giving 0x03 and then 0x06.
        // The plain 0xA7 is therefore stored as 0x26, then 0xA4.
        saved[71 + i] = plain[i] ^ key;
        key = rt::Rol8(key, 1);
    }
    disk.Put(kDiskA, 0, 0, 9, saved);
    // SectorLocation is another sector than 0/0/1 here.
    disk.Put(kDiskA, 0, 0, 1, first);
    rc.Boot(infected, kDiskA, SectorPlace{1, 0, 1}, 33);
    // The 41 decrypted bytes are laid over the sector read from 0/0/1, not over the work buffer,
    // and the result is written to the object's own place at head 1.
    Sector expected = first;
    std::copy(plain.begin(), plain.end(), expected.begin());
    EXPECT_EQ(Run(129), 1);
    EXPECT_EQ(At(kDiskA, 1, 0, 1), expected);
}

TEST_F(BootRoutines, SeventySevenBytes) {
    Sector infected = Pattern(40), saved = Pattern(41);
    infected[43] = 1;
    infected[40] = 79;
    infected[39] = 17;
    disk.Put(kDiskA, 1, 79, 17, saved);
    Infected(infected);
    Sector expected = infected;
    // The piece is stored unencrypted and covers the place bytes at 39, 40 and 43, which are
    // replaced along with the rest.
    std::copy(saved.begin(), saved.begin() + 77, expected.begin());
    EXPECT_EQ(Run(182), 1);
    EXPECT_EQ(Written(), expected);
}

// Slot 198: the master boot record kept in a cluster of the diskette.
Sector ClusterMbrInfected() {
    Sector s = Pattern(42);
    WriteU16LE(&s[0x0B], 512);
    s[0x0D] = 4;                 // sectors per cluster
    WriteU16LE(&s[0x0E], 1);     // reserved
    s[0x10] = 2;                 // FATs
    WriteU16LE(&s[0x11], 224);   // root entries: 14 sectors
    WriteU16LE(&s[0x16], 9);     // sectors per FAT
    WriteU16LE(&s[0x18], 18);
    WriteU16LE(&s[0x1A], 2);
    WriteU32LE(&s[0x1C], 0);
    // Data clusters are numbered from 2, so cluster 5 starts (5 - 2) x 4 = 12 sectors into the
    // data area.
    WriteU16LE(&s[85], 5);       // cluster 5
    s[87] = 1;                   // its second sector: linear 1 + 18 + 14 + 12 + 1 = 46
    // This word is an offset: it points to 300, where the mark word has to stand.
    WriteU16LE(&s[89], 300);
    WriteU16LE(&s[300], 0x5A56);
    return s;
}

TEST_F(BootRoutines, MbrFromACluster) {
    // The plain pattern has no active partition entry and is still accepted on a diskette.
    const Sector clean = Pattern(43);
    disk.Put(kDiskA, 0, 1, 11, clean);  // linear 46: sector 11, head 0, cylinder 1
    Infected(ClusterMbrInfected());
    EXPECT_EQ(Run(198), 1);
    EXPECT_EQ(Written(), clean);
}

TEST_F(BootRoutines, MbrFromAClusterNeedsItsMarkAndOneActivePartition) {
    Sector noMark = ClusterMbrInfected();
    // Clearing one byte breaks the mark word, and the routine must give up before it reads the
    // disk.
    noMark[300] = 0;
    Infected(noMark);
    EXPECT_EQ(Run(198), 0);
    EXPECT_TRUE(disk.reads.empty());

    Sector clean = Pattern(44);
    // The signature is intact and the sector is where the cluster points, so on a hard disk the
    // count of active entries alone rules it out.
    for (int e = 0; e < 4; ++e) clean[446 + 16 * e] = 0x80;  // four active entries
    disk.Put(kHard, 0, 1, 11, clean);
    const Sector infected = ClusterMbrInfected();
    Infected(infected, kHard, 34);
    EXPECT_EQ(Run(198), 0);
    EXPECT_EQ(Written(kHard), infected);
}

// Slots 141 and 178: cylinders 1 and 2 of a small disk are encrypted.
struct DiskCase {
    AvU16 slot;
    // firstAt, dxAt and cxAt are offsets in the infected MBR, keyAt in the sector that keeps the
    // key, and endAt in the one that keeps the end cylinder.
    AvU32 firstAt, keyAt, dxAt, cxAt, endAt;
};

// Puts a sector into the state the routine must undo. With wordKey each aligned word is XORed with
// the same key. Without it the words overlap and the key depends on the offset: 0xC35A at 0,
// 0x61AD at 1. The last word starts at 510, so nothing is touched past 511.
void Encrypt(Sector& s, AvU16 key, bool wordKey) {
    if (wordKey) {
        for (size_t i = 0; i < 512; i += 2) WriteU16LE(&s[i], AvU16(ReadU16LE(&s[i]) ^ key));
        return;
    }
    // The decryption XORs the word at every byte offset in order, the key
    // turning right each step: undo it from the last offset back.
    for (int i = 510; i >= 0; --i) WriteU16LE(&s[size_t(i)], AvU16(ReadU16LE(&s[size_t(i)]) ^ rt::Ror16(key, unsigned(i))));
}

TEST_F(BootRoutines, HardDiskDecryption) {
    const DiskCase cases[] = {{178, 41, 465, 23, 28, 140}, {141, 47, 481, 29, 34, 112}};
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.slot);
        disk.sectors.clear();
        disk.highestHead = 1;
        disk.highestCylinder = 3;
        disk.perTrack = 2;
        const AvU16 key = 0xC35A;
        Sector mbr = Pattern(45), keySector = Pattern(46), endSector = Pattern(47), saved = MbrPattern(48);
        mbr[451] = 0;
        WriteU16LE(&mbr[c.firstAt], 1);
        WriteU16LE(&mbr[c.dxAt], 0x0080);    // head 0, drive 0x80
        // The other sectors are placed relative to this 20: the key three further on at 23, the
        // end cylinder at 22, and the saved MBR one before it at 19.
        WriteU16LE(&mbr[c.cxAt], 0x0014);    // cylinder 0, sector 20
        WriteU16LE(&keySector[c.keyAt], key);
        // The end is exclusive: first cylinder 1 and end 3 mean that cylinders 1 and 2 are
        // encrypted.
        WriteU16LE(&endSector[c.endAt], 3);
        disk.Put(kHard, 0, 0, 23, keySector);
        disk.Put(kHard, 0, 0, 22, endSector);
        disk.Put(kHard, 0, 0, 19, saved);
        std::map<test::MemoryDisk::Place, Sector> plain;
        for (AvU16 cyl = 0; cyl <= 3; ++cyl)
            for (AvU16 head = 0; head <= 1; ++head)
                for (AvU16 s = 1; s <= 2; ++s) {
                    Sector p = Pattern(cyl * 16 + head * 4 + s);
                    // The plain sector is recorded before it is encrypted, as this is what the
                    // disk must hold afterwards.
                    plain[{kHard, head, cyl, s}] = p;
                        if (cyl == 1 || cyl == 2) Encrypt(p, key, c.slot == 178);
                    // The first sector is left out because Infected puts the MBR there. The loop
                    // stops at sector 2, so it doesn't overwrite 19, 22 and 23 on the same track.
                    if (!(cyl == 0 && head == 0 && s == 1)) disk.Put(kHard, head, cyl, s, p);
                }
        Infected(mbr, kHard, 34);
        EXPECT_EQ(Run(c.slot), 1);
        EXPECT_EQ(Written(kHard), saved);
        // Covers the cylinders on both sides as well: 0 and 3 were never encrypted, so decrypting
        // one cylinder too many would scramble them.
        for (const auto& [place, p] : plain)
            if (place != test::MemoryDisk::Place{kHard, 0, 0, 1}) {
                EXPECT_EQ(disk.sectors[place], p) << std::get<1>(place) << "/" << std::get<2>(place) << "/" << std::get<3>(place);
            }
    }
}

TEST_F(BootRoutines, HardDiskDecryptionPastTheDiskWritesNothing) {
    disk.highestHead = 1;
    disk.highestCylinder = 3;
    disk.perTrack = 2;
    Sector mbr = Pattern(50), endSector = Pattern(51);
    WriteU16LE(&mbr[41], 1);
    WriteU16LE(&mbr[23], 0x0080);
    WriteU16LE(&mbr[28], 0x0014);
    WriteU16LE(&endSector[140], 900);  // beyond the last cylinder
    disk.Put(kHard, 0, 0, 23, Pattern(52));
    disk.Put(kHard, 0, 0, 22, endSector);
    disk.Put(kHard, 0, 0, 19, Pattern(53));
    Infected(mbr, kHard, 34);
    EXPECT_EQ(Run(178), 0);
    // The range must be rejected before the first write, or cylinders 1 to 3 would be changed
    // while the infected MBR stayed in place.
    EXPECT_TRUE(disk.writes.empty());
}

TEST_F(BootRoutines, AFailedWriteIsAFailedRepair) {
    disk.Put(kDiskA, 0, 0, 6, Pattern(54));
    // The saved sector can be read and is valid. Only writing it back to the first sector fails.
    disk.failWrite = test::MemoryDisk::Place{kDiskA, 0, 0, 1};
    Infected(Pattern(55));
    EXPECT_EQ(Run(5), 0);
    EXPECT_EQ(ctx->obj.routineOutcome, 4);
}

}  // namespace
}  // namespace av
