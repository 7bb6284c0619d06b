// The emulated machine: its fixed areas as laid out before a run, address
// translation over the page table, and the page table's limits.
#include <cstring>

#include "bytes.h"
#include "emu_test_util_gtest.h"
#include "machine.h"

namespace av::test {
namespace {

using Machine = EmuTest;

// Checks the machine as Load leaves it, one little-endian word per row. The rows must also agree
// with each other: the first block, at segment 0x0066 with 0x0F98 paragraphs, leads to 0x0066 + 1
// + 0x0F98 = 0x0FFF, which is the 'Z' block at 0xFFF0.
TEST_F(Machine, FixedAreasHoldTheDosDataAndInterruptTable) {
    Load({0x90});
    struct Expect {
        AvU32 linear;
        AvU16 word;
        const char* what;
    };
    // Far pointers are stored offset first, and the chains can be followed through the rows: NUL
    // points to 0070:0000, the CON header at 0x0700, whose next offset 0x0012 leads to 0x0712,
    // where 0xFFFF ends the chain. The bytes EA F0 01 70 at 0x00C0 begin a jump to 0070:01F0,
    // linear 0x08F0, the CALL 5 dispatcher.
    const Expect cases[] = {
        {0xFFF0, 'Z' | (0x00 << 8), "'Z' block type and owner low byte"},
        {0xFFF1, 0x1000, "'Z' owner"},
        {0xFFF3, 0x8FF0, "'Z' size"},
        {0x10000, 0x20CD, "PSP INT 20h"},
        {0x10002, 0xA000, "PSP top of memory"},
        {0x10006, 0xFFFF, "PSP word 6"},
        {0x10016, 0x1000, "parent PSP"},
        {0x10018, 0xFFFF, "job file table"},
        {0x1002A, 0xFFFF, "job file table end"},
        {0x1002C, 0x0900, "environment segment"},
        {0x10080, 0x0000, "empty command tail"},
        {0x0660, 'M' | (8 << 8), "first block type, owner"},
        {0x0663, 0x0F98, "first block size"},
        {0x0775, 0x0066, "word before the list of lists"},
        {0x0777, 0x0040, "drive parameter block offset"},
        {0x0779, 0x0070, "drive parameter block segment"},
        {0x077F, 0x0000, "list + 8 offset"},
        {0x0781, 0x0070, "list + 8 segment"},
        {0x0799, 0x0000, "NUL next offset"},
        {0x079B, 0x0070, "NUL next segment"},
        {0x079D, 0x8004, "NUL attribute"},
        {0x07A3, 'N' | ('U' << 8), "NUL name"},
        {0x0700, 0x0012, "CON next offset"},
        {0x0704, 0x8002, "CON attribute"},
        {0x070A, 'C' | ('O' << 8), "CON name"},
        {0x0712, 0xFFFF, "third header: end of chain"},
        {0x0714, 0x0070, "third header segment"},
        {0x0716, 0x4843, "third header attribute"},
        {0x0718, 0x0030, "third header strategy"},
        {0x071A, 0x0030, "third header interrupt"},
        {0x071C, 'I' | ('B' << 8), "third header name"},
        {0x0740, 0x0002, "drive 2, unit 0"},
        {0x0742, 512, "bytes per sector"},
        {0x0759, 0xFFFF, "next drive block"},
        {0x0730, 0x9090, "first check word"},
        {0x0732, 0x9090, "second check word"},
        {0x0000, 0x0100, "INT 0 offset"},
        {0x0002, 0x0070, "INT 0 segment"},
        {4 * 0x13, 0x0300, "INT 13h"},
        {4 * 0x21, 0x0200, "INT 21h"},
        {4 * 0x5F + 2, 0x0070, "INT 5Fh at the IRET stub"},
        {4 * 0x60 + 2, 0x0000, "INT 60h unset"},
        {4 * 0x68 + 2, 0x0070, "INT 68h at the IRET stub"},
        {4 * 0x77 + 2, 0x0070, "INT 77h at the IRET stub"},
        {4 * 0x78 + 2, 0x0000, "INT 78h unset"},
        {0x00C0, 0xF0EA, "CALL 5 entry: JMP FAR"},
        {0x00C2, 0x7001, "CALL 5 entry: 01F0, 70"},
        {0x0413, 640, "BIOS memory size"},
        {0x0800, 0x00CF, "IRET stub"},
        {0x0900, 0x21CD, "INT 21h stub"},
        {0x0902, 0x02CA, "INT 21h stub RETF 2"},
        {0x0A00, 0x13CD, "INT 13h stub"},
        {0x08F0, 0x589D, "CALL 5 dispatcher"},
        {0x08F6, 0x21CD, "CALL 5 dispatcher INT 21h"},
        {0x9000, 'P' | ('A' << 8), "environment"},
        {0x0600, 0x0000, "unmapped"},
    };
    for (const Expect& e : cases) EXPECT_EQ(Word(e.linear), e.word) << e.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes(0x9000, 65).data())), "PATH=C:\\DOS");
    const std::vector<AvU8> env = Bytes(0x9000, 65);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(env.data() + 12)), "COMSPEC=C:\\COMMAND.COM");
    // The second variable has 22 characters from offset 12, so its terminator is at 34 and the
    // zero at 35 is the empty string that ends the list. The word 1 at 36 counts the strings that
    // follow, and the program name starts at 38.
    EXPECT_EQ(env[35], 0);
    EXPECT_EQ(env[36], 1);
    EXPECT_EQ(env[37], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(env.data() + 38)), "VIRUS.EXE");
}

// Shows which page number each kind of address yields and whether a store there lasts. The program
// starts at 0x10100, so 0x10300 is offset 512, the first byte of page 2, and 0x10FFEF is
// FFFF:FFFF, the highest address real mode can form.
TEST_F(Machine, TranslationByArea) {
    Load({0x90}, 600);
    struct Case {
        AvU32 linear;
        AvU16 mode;
        AvU16 page;
        bool null;
    };
    const Case cases[] = {
        {0x10100, kAccessRead, 1, false},        // the program's first byte
        {0x10300, kAccessFetch, 2, false},       // its second page
        {0x0400, kAccessRead, kPageFixed, false},
        {0x0600, kAccessRead, kPageUnmapped, false},  // between the fixed areas
        {0x0600, kAccessFetch, kPageUnmapped, true},
        {0xA0001, kAccessWrite, kPageUnmapped, false},
        {0x10FFEF, kAccessRead, kPageUnmapped, false},
    };
    for (const Case& c : cases) {
        AvU16 page = 0;
        const AvU8* p = MapEmulatedAddress(h, c.linear, c.mode, &page);
        EXPECT_EQ(page, c.page) << std::hex << c.linear;
        EXPECT_EQ(p == nullptr, c.null) << std::hex << c.linear;
    }
    // Unmapped writes vanish; the environment is copied afresh at every access.
    const AvU8 x = 'X';
    WriteEmulatedBytes(h, 0x0600, &x, 1);
    WriteEmulatedBytes(h, 0x9000, &x, 1);
    // Aims at the operand byte of the INT 21h stub's RETF 2 (CA 02 00 from 0x0902); if the store
    // lasted, the stub would drop the wrong number of bytes from the stack.
    WriteEmulatedBytes(h, 0x0903, &x, 1);
    EXPECT_EQ(Bytes(0x0600, 1)[0], 0);
    // As many as BytesToPageEnd allows for unmapped memory (496) go into
    // the scratch and vanish the same way.
    const std::vector<AvU8> many(496, 'Y');
    WriteEmulatedBytes(h, 0x0600, many.data(), AvU32(many.size()));
    // This read goes through the scratch again, so any 'Y' left from the write would show up here
    // unless the scratch is cleared for each access.
    EXPECT_EQ(Bytes(0x0600, 496), std::vector<AvU8>(496, 0));
    EXPECT_EQ(Bytes(0x9000, 1)[0], 'P');
    EXPECT_EQ(Bytes(0x0902, 3), (std::vector<AvU8>{0xCA, 0x02, 0x00}));
    // Writes to the DOS data persist.
    WriteEmulatedBytes(h, 0x0730, &x, 1);
    // The check word starts as 0x9090, so an 'X' can only come from the store.
    EXPECT_EQ(Bytes(0x0730, 1)[0], 'X');
}

// Only the first nine bytes of the 'Z' block count as touching it: 0xFFF8 still sets the flag,
// 0xFFF9 does not.
TEST_F(Machine, TouchingTheOwnBlockHeaderSetsFlag7) {
    for (AvU32 linear : {0xFFF0u, 0xFFF4u, 0xFFF8u, 0xFFF9u, 0x10000u}) {
        // Loaded anew for each address, since a flag set by an earlier one would hide a miss.
        Load({0x90});
        AvU16 page;
        MapEmulatedAddress(h, linear, kAccessRead, &page);
        EXPECT_EQ(Flag(7), linear <= 0xFFF8) << std::hex << linear;
    }
    // A device driver's own bytes start at 0x10000: no PSP there.
    Load({0x90});
    // Fixed areas apply only below the load start, so lowering it to 0x10000 turns the former PSP
    // address into the program's first page.
    h->emu.loadStart = 0x10000;
    h->emu.imageBias = 0;
    AvU16 page;
    MapEmulatedAddress(h, 0x10000, kAccessRead, &page);
    EXPECT_EQ(page, 1);
}

// The access mode decides what happens past the end of the object: a read gets zeros, a fetch gets
// null, and a write gets a new page that later reads then find.
TEST_F(Machine, BeyondTheObjectReadsFailAndWritesCreatePages) {
    // A COM program of 60,000 bytes (no file: its head alone is in the
    // table); linear 0x1F0FF is file offset 61,439.
    Load({0x90});
    h->obj.objectSize = 60000;
    AvU16 page = 0;
    const AvU8* p = MapEmulatedAddress(h, 0x1F0FF, kAccessRead, &page);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(page, kPageUnmapped);
    EXPECT_EQ(*p, 0);
    EXPECT_EQ(MapEmulatedAddress(h, 0x1F0FF, kAccessFetch, &page), nullptr);
    AvU8* w = MapEmulatedAddress(h, 0x1F0FF, kAccessWrite, &page);
    ASSERT_NE(w, nullptr);
    // Both bounds are asserted because page - 1 indexes the table below, and the fixed and
    // unmapped page numbers have no entry there.
    ASSERT_GE(page, 1);
    ASSERT_LE(page, 32);
    // Offset 61,439 is the last byte of its page, which therefore starts at 61,439 - 511 = 60,928.
    EXPECT_EQ(h->emu.pages[page - 1].fileOffset, 61440 - 512);
    *w = 0x77;
    EXPECT_EQ(Bytes(0x1F0FF, 1)[0], 0x77);
}

// Pins the exact offset, kPageTailStart, from which an access also brings in the next page, so
// that an instruction or operand crossing the page end finds its remaining bytes.
TEST_F(Machine, AccessNearAPageEndLoadsTheFollowingPage) {
    Code image(1024, 0x90);
    Load(image);
    h->obj.objectSize = 8192;  // more follows, but without a file it reads as zeros
    const AvU32 page2 = 0x10100 + 512;
    AvU16 page;
    MapEmulatedAddress(h, page2 + 481, kAccessRead, &page);
    EXPECT_EQ(h->emu.pageCount, 2) << "offset 481 returns at once";
    // At offset 482 just 512 - 482 = 30 bytes remain in page 2.
    const AvU8* p = MapEmulatedAddress(h, page2 + 482, kAccessRead, &page);
    ASSERT_GT(h->emu.pageCount, 2) << "offset 482 loads the following page first";
    EXPECT_EQ(h->emu.pages[2].fileOffset, 1024);
    EXPECT_GE(BytesToPageEnd(h, page, p), 30);
    // Counting backward includes the byte itself: offset 482 gives 483.
    EXPECT_EQ(BytesToPageStart(h, page, p), 483);
    // The contract's figures for the other page numbers.
    EXPECT_EQ(BytesToPageEnd(h, kPageUnmapped, p), 496);
    EXPECT_EQ(BytesToPageEnd(h, kPageFixed, p), 2);
    EXPECT_EQ(BytesToPageEnd(h, 40, p), 0);
    EXPECT_EQ(BytesToPageStart(h, 40, p), 1);
    EXPECT_EQ(BytesToPageStart(h, 1, nullptr), 0);
}

// Runs the same access against a table that cannot be thinned out and one that can. Written pages
// hold data that exists nowhere else, so with all of them written the access has to fail rather
// than lose one.
TEST_F(Machine, AFullTableDropsCleanPagesOrFails) {
    for (bool allWritten : {true, false}) {
        SCOPED_TRACE(allWritten ? "all written" : "some clean");
        Load({0x90});
        EmulatorState& st = h->emu;
        h->obj.objectSize = 64 * 512;
        // 31 entries already count as full, although page numbers run up to 32.
        st.pageCount = 31;
        for (int i = 0; i < 31; ++i) {
            st.pages[i] = EmulatorPage{i * 512, kPageLoaded, 512};
            if (allWritten || i % 2 == 0) st.pages[i].flags |= kPageWritten;
            // Tags each page's storage with its index, so the test can tell that the bytes moved
            // together with the entries.
            h->workData[i * 512] = AvU8(i);
        }
        AvU16 page;
        // Page offset 40 * 512 is inside the object but not among the 31 held pages, so a new
        // entry is needed.
        const AvU8* p = MapEmulatedAddress(h, 0x10100 + 40 * 512, kAccessWrite, &page);
        if (allWritten) {
            EXPECT_EQ(p, nullptr);
            EXPECT_TRUE(h->obj.emulationResult & kEmuTableFull);
            EXPECT_EQ(st.pageCount, 31);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(h->obj.emulationResult & kEmuTableFull);
        // The first page and every written page stay, with their bytes.
        EXPECT_EQ(st.pages[0].fileOffset, 0);
        // The odd entries were clean and are gone, so old entry 2 is now entry 1 and its tag 2
        // lies at storage offset 512.
        EXPECT_EQ(st.pages[1].fileOffset, 2 * 512);
        EXPECT_EQ(h->workData[512], 2);
        EXPECT_EQ(st.pages[15].fileOffset, 30 * 512);
        // Of 31 entries the 16 even ones remain; the new page becomes index 16, which is page
        // number 17.
        EXPECT_EQ(page, 17);
        EXPECT_EQ(st.pages[16].fileOffset, 40 * 512);
    }
}

TEST_F(Machine, RescanMatchesRunsOfWrittenPages) {
    // Without signature data nothing matches; the walk over runs must stay
    // inside the table whatever its flags say.
    Load({0x90});
    EmulatorState& st = h->emu;
    st.pageCount = 31;
    // All entries are written and consecutive, which makes one run reaching the last held entry.
    for (int i = 0; i < 31; ++i) st.pages[i] = EmulatorPage{i * 512, AvU16(kPageLoaded | kPageWritten), 512};
    EXPECT_EQ(RescanWrittenPages(h), nullptr);
    MarkPageWritten(h, 33);  // ignored
    // Page numbers are 1-based, so 0 would stand for index -1.
    MarkPageWritten(h, 0);
    // Keys near and beyond 2^31 (the 32-bit machine keys pages by virtual
    // address): consecutive pages are found without overflowing.
    st.pageCount = 3;
    st.pages[0] = EmulatorPage{AvI32(0x7FFFFC00), AvU16(kPageLoaded | kPageWritten), 512};
    st.pages[1] = EmulatorPage{AvI32(0x7FFFFE00), AvU16(kPageLoaded | kPageWritten), 512};
    // As a signed key this is negative, while its predecessor plus 512 exceeds the largest AvI32;
    // the test for consecutive pages must therefore not add in signed arithmetic.
    st.pages[2] = EmulatorPage{AvI32(0x80000000u), AvU16(kPageLoaded | kPageWritten), 512};
    EXPECT_EQ(RescanWrittenPages(h), nullptr);
}

TEST_F(Machine, ResidentPagesAreNeverDropped) {
    // A boot run's filler and sector pages stay however full the table gets.
    Load({0x90});
    EmulatorState& st = h->emu;
    st.pageCount = 31;
    for (int i = 0; i < 31; ++i) st.pages[i] = EmulatorPage{(i - 2) * 512, kPageLoaded, 512};
    for (int i = 0; i < 3; ++i) st.pages[i].flags |= kPageResident;
    st.pages[10].flags |= kPageWritten;
    // Entries 0 to 2 are resident and entry 10 is written, so 27 of 31 are dropped and the
    // insertion position moves from 31 to 4.
    EXPECT_EQ(DropCleanPages(h, 31), 4);
    ASSERT_EQ(st.pageCount, 4);
    EXPECT_EQ(st.pages[0].fileOffset, -1024);
    EXPECT_EQ(st.pages[1].fileOffset, -512);
    EXPECT_EQ(st.pages[2].fileOffset, 0);
    // Old entry 10 had the key (10 - 2) * 512, which shows that it was the written page that
    // survived.
    EXPECT_EQ(st.pages[3].fileOffset, 8 * 512);
}

TEST_F(Machine, MarkingCoversEveryPageAStoreTouched) {
    Load({0x90});
    EmulatorState& st = h->emu;
    st.pageCount = 3;
    for (int i = 0; i < 3; ++i) st.pages[i] = EmulatorPage{i * 512, kPageLoaded, 512};
    // The four bytes lie at storage offsets 510 to 513, two on each side of the page boundary.
    MarkBytesWritten(h, 1, h->workData + 510, 4);  // pages 1 and 2
    EXPECT_TRUE(st.pages[0].flags & kPageWritten);
    EXPECT_TRUE(st.pages[1].flags & kPageWritten);
    EXPECT_FALSE(st.pages[2].flags & kPageWritten);
    // The second byte is at offset 1536, where a fourth entry would start; the table holds three,
    // so only entry 3 may be marked.
    MarkBytesWritten(h, 3, h->workData + 1024 + 511, 2);  // past the table: only its last page
    EXPECT_TRUE(st.pages[2].flags & kPageWritten);
    MarkBytesWritten(h, kPageFixed, h->emu.lowMemory, 2);  // fixed areas: nothing
    MarkBytesWritten(h, kPageUnmapped, h->emu.unmappedScratch, 2);
}

}  // namespace
}  // namespace av::test
