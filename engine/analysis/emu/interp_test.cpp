// The 16-bit interpreter's own rules: exits, the prefetch queue, delay
// loops, timer injections, string limits, compiled programs, the trap and
// single steps. Programs are hand-assembled, the mnemonic beside each byte.
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "emu_test_util_gtest.h"
#include "machine.h"

namespace av::test {
namespace {

using Interp = EmuTest;

TEST_F(Interp, ExitCodesOfSmallPrograms) {
    struct Case {
        const char* what;
        Code code;
        AvU16 exit;
    };
    const Case cases[] = {
        {"INT 20h", {0xCD, 0x20}, 2},
        {"INT 21h AH=4Ch", Cat({Mov(0, 0x4C00), Int(0x21)}), 2},
        {"INT 21h AH=31h", Cat({Mov(0, 0x3100), Mov(2, 0x1000), Int(0x21)}), 2},
        {"INT 27h", {0xCD, 0x27}, 2},
        {"INT 16h AH=0", Cat({Mov(0, 0x0000), Int(0x16)}), 2},
        {"INT 16h AH=1 goes on", Cat({Mov(0, 0x0100), Int(0x16), kEnd}), 2},
        {"INT 14h AH=2", Cat({Mov(0, 0x0200), Int(0x14)}), 2},
        {"unhooked INT 22h", {0xCD, 0x22}, 2},
        {"unhooked INT 05h", {0xCD, 0x05}, 2},
        {"ENTER", {0xC8, 0x00, 0x00, 0x00}, 1},
        {"BOUND", {0x62, 0x07}, 1},
        {"LES from a register", {0xC4, 0xC0}, 1},
        {"MOV to segment 4", {0x8E, 0xE0}, 1},
        {"POP r/m reg 1", {0x8F, 0x08}, 1},
        {"FE reg 2", {0xFE, 0x10}, 1},
        {"FF reg 7", {0xFF, 0x38}, 1},
        {"ESC with a displacement", {0xD9, 0x06, 0x00, 0x02}, 1},
        {"ESC register form goes on", {0xD9, 0xC0, 0xCD, 0x20}, 2},
        {"LGDT (system)", {0x0F, 0x01, 0x16, 0x00, 0x02}, 1},
        {"MOVZX has no effect", {0x0F, 0xB6, 0xC3, 0xCD, 0x20}, 2},
        {"RET from unmapped stack", Cat({Mov(4, 0x0000), {0x8E, 0xD4}, {0xBC, 0x00, 0x06}, {0xC3}}), 9},
        {"push to unmapped", Cat({Mov(0, 0x0000), {0x8E, 0xD0}, {0xBC, 0x00, 0x06}, {0x50}}), 0x0A},
        {"jump to unmapped", {0xEA, 0x00, 0x00, 0x00, 0x50}, 0x17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadAndRun(c.code), c.exit) << c.what;
    }
}

TEST_F(Interp, CodeThatTurnsIntoZerosEndsByPass) {
    // jmp 0x0300: zeros there (the image is 1 KB long).
    const Code code = {0xE9, 0xFD, 0x01};
    Load(code, 1024);
    EXPECT_EQ(Run(true), 0x17);
    Load(code, 1024);
    EXPECT_EQ(Run(false), 0);
}

TEST_F(Interp, CallNextSetsFlag18WithHeuristics) {
    const Code code = {0xE8, 0x00, 0x00,  // call next
                       0x5D,              // pop bp
                       0xCD, 0x20};
    for (bool on : {true, false}) {
        Heuristics(on);
        LoadAndRun(code);
        EXPECT_EQ(Flag(18), on);
    }
    // The CALL 5 dispatcher's own pattern three bytes on is no sign.
    Heuristics(true);
    LoadAndRun({0xE8, 0x00, 0x00, 0x90, 0x90, 0x90, 0x58, 0x9D, 0xCA, 0x02, 0x00, 0x9C, 0xCD, 0x20});
    EXPECT_FALSE(Flag(18));
}

TEST_F(Interp, DelayLoopsPassAtOnce) {
    // mov cx, 0FFFFh; loop $; int 20h
    EXPECT_EQ(LoadAndRun(Cat({Mov(1, 0xFFFF), {0xE2, 0xFE}, kEnd})), 2);
    EXPECT_EQ(h->emu.instructionCount, 3u);
    EXPECT_EQ(out.general[kCX], 0);
    // A LOOP onto a one-byte instruction (displacement -3) passes too, unless
    // that instruction is a string move or an interrupt.
    EXPECT_EQ(LoadAndRun(Cat({Mov(1, 0x0100), {0x40, 0xE2, 0xFD}, kEnd})), 2);
    EXPECT_EQ(h->emu.instructionCount, 4u);
    EXPECT_EQ(LoadAndRun(Cat({Mov(1, 0x0100), Mov(7, 0x0400), Mov(6, 0x0300), {0xA4, 0xE2, 0xFD}, kEnd})), 2);
    EXPECT_EQ(out.general[kCX], 0);
    EXPECT_EQ(h->emu.instructionCount, 3u + 2 * 0x100 + 1);
}

TEST_F(Interp, HaltInjectsTheHookedTimerThreeTimes) {
    const Code code = {
        0xB8, 0x1C, 0x25,  // mov ax, 251Ch
        0xBA, 0x10, 0x01,  // mov dx, handler (0x110)
        0xCD, 0x21,        // int 21h
        0xF4,              // again: hlt
        0xEB, 0xFD,        // jmp again
        0x90, 0x90, 0x90, 0x90, 0x90,
        0xFE, 0x06, 0x00, 0x03,  // handler: inc byte [0300h]
        0xCF,                    // iret
    };
    EXPECT_EQ(LoadAndRun(code, 0x210), 4);
    EXPECT_EQ(Bytes(0x10300, 1)[0], 3);
    // Without a hooked timer HLT injects nothing: three attempts, then the end.
    EXPECT_EQ(LoadAndRun({0xF4, 0xEB, 0xFD}), 4);
    EXPECT_LT(h->emu.instructionCount, 10u);
}

TEST_F(Interp, LongMovesAreCutOrHandedToTheUnpacker) {
    // mov cx, 10000; mov si, 0100h; mov di, 4000h; rep movsb; int 20h
    const Code code = Cat({Mov(1, 10000), Mov(6, 0x0100), Mov(7, 0x4000), {0xF3, 0xA4}, kEnd});
    Load(code);
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(out.general[kCX], 0);
    EXPECT_EQ(out.general[kDI], 0x4000 + 8192);
    EXPECT_EQ(out.general[kSI], 0x0100 + 8192);
    EXPECT_EQ(Bytes(0x14000, 3), (std::vector<AvU8>{code[0], code[1], code[2]}));
    Load(code);
    h->obj.unpackRequests = 1;
    EXPECT_EQ(Run(), 4);
    h->obj.unpackRequests = 0;
}

TEST_F(Interp, RepeatedStoresAndScansStopAt256) {
    // mov cx, 1000; mov di, 0400h; mov ax, 0A5A5h; rep stosw; int 20h: 256
    // words are stored, DI advances by the whole count as on x86.
    EXPECT_EQ(LoadAndRun(Cat({Mov(1, 1000), Mov(7, 0x0400), Mov(0, 0xA5A5), {0xF3, 0xAB}, kEnd})), 2);
    EXPECT_EQ(out.general[kCX], 0);
    EXPECT_EQ(out.general[kDI], 0x0400 + 2000);
    EXPECT_EQ(Word(0x10400 + 510), 0xA5A5);
    EXPECT_EQ(Word(0x10400 + 512), 0);
    // Downwards (STD) the same way.
    EXPECT_EQ(LoadAndRun(Cat({{0xFD}, Mov(1, 300), Mov(7, 0x0800), Mov(0, 0x5A5A), {0xF3, 0xAA}, kEnd})), 2);
    EXPECT_EQ(out.general[kDI], 0x0800 - 300);
    EXPECT_EQ(Bytes(0x10800 - 255, 1)[0], 0x5A);
    EXPECT_EQ(Bytes(0x10800 - 256, 1)[0], 0);
    // repne scasb over 1000 bytes that never match: DI moves by the whole count.
    EXPECT_EQ(LoadAndRun(Cat({Mov(1, 1000), Mov(7, 0x0400), Mov(0, 0x00FF), {0xF2, 0xAE}, kEnd})), 2);
    EXPECT_EQ(out.general[kCX], 0);
    EXPECT_EQ(out.general[kDI], 0x0400 + 1000);
    EXPECT_TRUE(h->obj.emulationResult & kEmuActivity);
}

TEST_F(Interp, CompiledProgramsEndAfter10000Instructions) {
    // call far 1000:0105; again: inc ax; jmp again
    EXPECT_EQ(LoadAndRun({0x9A, 0x05, 0x01, 0x00, 0x10, 0x40, 0xEB, 0xFD}), 0);
    EXPECT_EQ(h->emu.instructionCount, 5u * 2048);
    // A run-time library's start-up code (pattern 4 of the table) marks it
    // the same way; the same loop without a mark runs to the budget.
    const Code startup = {0xB4, 0x30, 0xCD, 0x21, 0x3C, 0x02, 0x73, 0x02, 0xCD, 0x20, 0xBF, 0x11,
                          0x22, 0x8B, 0x36, 0x33, 0x04, 0x2B, 0xF7, 0x81, 0xFE, 0x55, 0x66, 0x72,
                          0x03, 0xBE, 0x00, 0x10, 0xFA, 0x8E, 0xD8};
    EXPECT_EQ(LoadAndRun(Cat({startup, {0x40, 0xEB, 0xFD}})), 0);
    EXPECT_EQ(h->emu.instructionCount, 5u * 2048 - 20) << "its DOS call costs 20";
    EXPECT_EQ(LoadAndRun({0x40, 0xEB, 0xFD}), 4);
    EXPECT_EQ(h->emu.instructionCount, 10u * 2048);
}

TEST_F(Interp, FirstPassExecutesThePrefetchedByte) {
    // mov byte [0105h], 40h (inc ax); dec ax; int 20h
    const Code code = {0xC6, 0x06, 0x05, 0x01, 0x40, 0x48, 0xCD, 0x20};
    Load(code);
    EXPECT_EQ(Run(true), 2);
    EXPECT_EQ(out.general[kAX], 0xFFFF);
    EXPECT_TRUE(h->emu.secondPassWanted);
    Load(code);
    h->emu.secondPassWanted = false;
    EXPECT_EQ(Run(false), 2);
    EXPECT_EQ(out.general[kAX], 1);
    EXPECT_FALSE(h->emu.secondPassWanted);
}

TEST_F(Interp, TrapSnapshotAndRestore) {
    // mov sp, 1234h; nop; <trap> ; the trap word replaced "ZZ" (5A 5A)
    Code code = {0xBC, 0x34, 0x12, 0x90, 0xEB, 0xFE, 0xCD, 0x20};
    Load(code);
    EmulatorState& st = h->emu;
    st.trapState = 1;
    st.trapPosition = 4;  // the byte before the hit
    st.trapWord = 0x9090;
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(st.trapState, 0x8001);
    EXPECT_EQ(st.regs.trapIp, 0x0104);
    EXPECT_EQ(st.regs.trapGeneral[kSP], 0xFFFE);  // as set before the run
    EXPECT_EQ(st.regs.trapSegment[kCS], 0x1000);
    EXPECT_EQ(h->workData[4], 0x90);
    EXPECT_EQ(h->workData[5], 0x90);
    EXPECT_EQ(out.general[kSP], 0x1234);
    // A trap position in no page of the table writes nothing.
    Load(code);
    st.trapState = 1;
    st.trapPosition = 100000;
    st.trapWord = 0x9090;
    EXPECT_EQ(Run(), 4) << "jmp $ stays";
    EXPECT_EQ(Bytes(0x10104, 2), (std::vector<AvU8>{0xEB, 0xFE}));
    st.trapState = 0;
}

TEST_F(Interp, TrapIsRestoredWhereItsPageLiesNow) {
    // The trap's page is written, then pages created far away fill the
    // table, so the clean pages before it are dropped and it moves down in
    // the work buffer; the word goes back into that page all the same.
    Code code = {
        0xC6, 0x06, 0x00, 0x05, 0x41,        // mov byte [0500h], 41h (the trap's page)
        0xBB, 0x00, 0x12,                    // mov bx, 1200h
        0xBA, 0x08, 0x00,                    // mov dx, 8
        0x8E, 0xC3,                          // again: mov es, bx
        0x26, 0xC6, 0x06, 0x00, 0x00, 0x01,  // mov byte [es:0], 1
        0x81, 0xC3, 0x80, 0x00,              // add bx, 80h (2 KB on)
        0x4A,                                // dec dx
        0x75, 0xF1,                          // jnz again
        0xE9, 0xF3, 0x03,                    // jmp 0510h (the trap)
    };
    code.resize(4096, 0x90);
    code[0x410] = 0xEB;
    code[0x411] = 0xFE;
    code[0x412] = 0xCD;
    code[0x413] = 0x20;
    Load(code);
    EmulatorState& st = h->emu;
    st.trapState = 1;
    st.trapPosition = 0x410;
    st.trapWord = 0x9090;
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(st.trapState, 0x8001);
    EXPECT_EQ(Bytes(0x10510, 2), (std::vector<AvU8>{0x90, 0x90}));
    EXPECT_EQ(h->obj.emulationResult & kEmuTableFull, 0);
    int trapIndex = -1;
    for (int i = 0; i < st.pageCount; ++i)
        if (st.pages[i].fileOffset == 0x400) trapIndex = i;
    EXPECT_LT(trapIndex, 2) << "the page moved down";
    st.trapState = 0;
}

TEST_F(Interp, AnArmedTrapsPageStaysWhileThePageTableFills) {
    // The trap's page (or the two pages its bytes straddle) is clean; pages
    // created far away fill the table, so clean pages are dropped. The
    // trap's pages stay (a reload would bring the original bytes back, here
    // zeros): the trap is reached and its word restored.
    struct Case {
        const char* what;
        AvU32 trap;  // object position of the EB FE
    };
    for (const Case& k : {Case{"one page", 0x410}, Case{"two pages", 0x3FF}}) {
        SCOPED_TRACE(k.what);
        const AvU16 jump = AvU16(k.trap - 24);
        Code code = {
            0xBB, 0x00, 0x12,                    // mov bx, 1200h
            0xBA, 0x08, 0x00,                    // mov dx, 8
            0x8E, 0xC3,                          // again: mov es, bx
            0x26, 0xC6, 0x06, 0x00, 0x00, 0x01,  // mov byte [es:0], 1
            0x81, 0xC3, 0x80, 0x00,              // add bx, 80h (2 KB on)
            0x4A,                                // dec dx
            0x75, 0xF1,                          // jnz again
            0xE9, AvU8(jump), AvU8(jump >> 8),   // jmp the trap
        };
        code.resize(4096, 0x90);
        code[k.trap] = 0xEB;
        code[k.trap + 1] = 0xFE;
        code[k.trap + 2] = 0xCD;
        code[k.trap + 3] = 0x20;
        Load(code);
        EmulatorState& st = h->emu;
        st.trapState = 1;
        st.trapPosition = AvI32(k.trap);
        st.trapWord = 0x9090;
        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(st.trapState, 0x8001);
        EXPECT_EQ(st.regs.trapIp, AvU16(0x100 + k.trap));
        EXPECT_EQ(Bytes(0x10100 + k.trap, 2), (std::vector<AvU8>{0x90, 0x90}));
        bool dropped = false;
        for (int i = 1; i < st.pageCount; ++i)
            if (st.pages[i].fileOffset > 0 && st.pages[i].fileOffset < 4096 && !(st.pages[i].flags & kPageDirtyMask) &&
                st.pages[i].fileOffset != AvI32(k.trap & ~511u) && st.pages[i].fileOffset != AvI32((k.trap + 1) & ~511u))
                dropped = true;
        EXPECT_FALSE(dropped) << "the other clean pages of the image were dropped";
        st.trapState = 0;
    }
}

TEST_F(Interp, SingleStepDeliversInt1EverySecondInstruction) {
    const Code code = {
        0xB8, 0x01, 0x25,        // mov ax, 2501h
        0xBA, 0x20, 0x01,        // mov dx, handler (0x120)
        0xCD, 0x21,              // int 21h
        0x9C,                    // pushf
        0x58,                    // pop ax
        0x0D, 0x00, 0x01,        // or ax, 100h
        0x50,                    // push ax
        0x9D,                    // popf: TF set
        0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
        0xCD, 0x20,              // int 20h
        0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
        0xFE, 0x06, 0x00, 0x03,  // handler: inc byte [0300h]
        0xCF,                    // iret
    };
    Load(code, 0x310);
    h->emu.singleStepSwitch = true;
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Bytes(0x10300, 1)[0], 3);
    Load(code, 0x310);
    h->emu.singleStepSwitch = false;
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Bytes(0x10300, 1)[0], 0);
}

TEST_F(Interp, RunsAreBoundedWhateverTheCode) {
    // Prefixes without end, a jump onto itself, an interrupt loop through
    // the vector table: each run ends.
    EXPECT_EQ(LoadAndRun(Code(4096, 0x2E)), 0x17);
    EXPECT_EQ(LoadAndRun({0xEB, 0xFE}), 4);
    EXPECT_LE(h->emu.instructionCount, 30u * 2048 * 4);
    EXPECT_EQ(LoadAndRun(Code(4090, 0x40)), 0x17);  // inc ax, then off the image
}

TEST_F(Interp, InterruptsWhoseVectorWasNeverSetEndTheRun) {
    // INT 60h-67h and 78h-FFh start at 0000:0000: like a vector still at the
    // default handler, the call ends the run instead of running the vector
    // table as code.
    for (AvU8 n : {0x60, 0x67, 0x78, 0x80, 0xFF}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(LoadAndRun(Cat({Int(n), Mov(0, 0x1234), kEnd})), 2);
        EXPECT_EQ(h->emu.instructionCount, 1u);
    }
    // INT 68h points at the IRET stub: the program goes on.
    EXPECT_EQ(LoadAndRun(Cat({Int(0x68), Mov(0, 0x1234), kEnd})), 2);
    EXPECT_EQ(out.general[kAX], 0x1234);
    // A vector the program set is called.
    const Code hooked = {
        0xB8, 0x61, 0x25,  // mov ax, 2561h
        0xBA, 0x10, 0x01,  // mov dx, handler (0x110)
        0xCD, 0x21,        // int 21h
        0xCD, 0x61,        // int 61h
        0xCD, 0x20,        // int 20h
        0x90, 0x90, 0x90, 0x90,
        0xBB, 0x34, 0x12,  // handler: mov bx, 1234h
        0xCF,              // iret
    };
    EXPECT_EQ(LoadAndRun(hooked), 2);
    EXPECT_EQ(out.general[kBX], 0x1234);
}

TEST_F(Interp, OpeningABaitNeverLowersTheBudget) {
    // Open COMMAND.COM for writing, then about 393,000 instructions of
    // counting, then INT 20h. The open gives a COM program's 10 rounds 50;
    // a per-virus routine's 1,000 rounds stay 1,000 and the program ends.
    Code code = {
        0xB8, 0x02, 0x3D,  // mov ax, 3D02h
        0xBA, 0x20, 0x01,  // mov dx, name
        0xCD, 0x21,        // int 21h
        0xBB, 0x03, 0x00,  // mov bx, 3
        0x31, 0xC9,        // outer: xor cx, cx
        0x49,              // inner: dec cx
        0x75, 0xFD,        // jnz inner
        0x4B,              // dec bx
        0x75, 0xF8,        // jnz outer
        0xCD, 0x20,        // int 20h
    };
    code.resize(0x20, 0x90);
    for (char ch : std::string("COMMAND.COM")) code.push_back(AvU8(ch));
    code.push_back(0);
    struct Case {
        AvU16 budget;
        AvU16 exit;
        AvU32 minInstructions, maxInstructions;
    };
    const Case cases[] = {{30, 4, 49 * 2048, 50 * 2048}, {1000, 2, 393000, 394000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.budget);
        Load(code);
        h->obj.emulationBudget = k.budget;
        EXPECT_EQ(Run(), k.exit);
        EXPECT_TRUE(h->emu.baitOpened);
        EXPECT_GE(h->emu.instructionCount, k.minInstructions);
        EXPECT_LE(h->emu.instructionCount, k.maxInstructions);
        EXPECT_EQ(h->obj.emulationBudget, k.budget == 1000 ? 1000 : 50);
    }
}

// The page-table entry holding object offset `at`, or null.
const EmulatorPage* PageHolding(const AvBuffer* h, AvI32 at) {
    for (int i = 0; i < h->emu.pageCount; ++i)
        if (h->emu.pages[i].fileOffset == at - at % 512) return &h->emu.pages[i];
    return nullptr;
}

TEST_F(Interp, StoresAcrossAPageEndMarkBothPages) {
    // Each program stores bytes at object offsets 511 and 512 (linear
    // 0x102FF, 0x10300) of a 1 KB image, in a different way.
    struct Case {
        const char* what;
        Code code;
    };
    const Case cases[] = {
        {"mov word", {0xC7, 0x06, 0xFF, 0x02, 0x34, 0x12}},
        {"push at an odd stack pointer", Cat({Mov(4, 0x0301), {0x50}})},
        {"stosw", Cat({Mov(7, 0x02FF), {0xAB}})},
        {"rep movsw", Cat({Mov(6, 0x0180), Mov(7, 0x02F1), Mov(1, 8), {0xF3, 0xA5}})},
        {"rep movsb backwards", Cat({{0xFD}, Mov(6, 0x0190), Mov(7, 0x0308), Mov(1, 16), {0xF3, 0xA4}})},
        {"rep stosw", Cat({Mov(7, 0x02F9), Mov(1, 4), {0xF3, 0xAB}})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(LoadAndRun(Cat({k.code, kEnd}), 1024), 2);
        const EmulatorPage* second = PageHolding(h, 512);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(second->flags & kPageWritten);
    }
}

TEST_F(Interp, ABlockMoveThatFillsThePageTableLosesNoByte) {
    // Ten REP MOVSB of 64 bytes, each at page offset 500 of a page created
    // 2 KB after the last, so that each runs into the following page; the
    // table fills and its clean pages are dropped. Every copy survives.
    Code code = {
        0xBB, 0x00, 0x11,        // mov bx, 1100h
        0xBA, 0x0A, 0x00,        // mov dx, 10
        0x8E, 0xC3,              // again: mov es, bx
        0xBE, 0x80, 0x01,        // mov si, 0180h
        0xBF, 0xF4, 0x02,        // mov di, 02F4h
        0xB9, 0x40, 0x00,        // mov cx, 64
        0xF3, 0xA4,              // rep movsb
        0x81, 0xC3, 0x80, 0x00,  // add bx, 80h
        0x4A,                    // dec dx
        0x75, 0xEC,              // jnz again
        0xCD, 0x20,              // int 20h
    };
    code.resize(0x80, 0x90);
    std::vector<AvU8> pattern;
    for (int i = 0; i < 64; ++i) pattern.push_back(AvU8(3 * i + 1));
    code.insert(code.end(), pattern.begin(), pattern.end());
    EXPECT_EQ(LoadAndRun(code), 2);
    EXPECT_EQ(h->obj.emulationResult & kEmuTableFull, 0);
    for (AvU32 k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Bytes(0x112F4 + k * 0x800, 64), pattern);
    }
}

TEST_F(Interp, OverlappingWordMovesCopyWordByWord) {
    // "ABCDEFGH" at 0300h; a REP MOVSW one byte up (forward) or down
    // (backward) copies words as x86 does, not bytes.
    struct Case {
        const char* what;
        Code code;
        const char* result;  // the 8 bytes from 0300h
    };
    const Case cases[] = {
        {"forward", Cat({Mov(6, 0x0300), Mov(7, 0x0301), Mov(1, 3), {0xF3, 0xA5}}), "AABBDDFH"},
        {"backward", Cat({{0xFD}, Mov(6, 0x0306), Mov(7, 0x0305), Mov(1, 3), {0xF3, 0xA5}}), "ACEEGGHH"},
        {"bytes forward", Cat({Mov(6, 0x0300), Mov(7, 0x0301), Mov(1, 6), {0xF3, 0xA4}}), "AAAAAAAH"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Code image = Cat({k.code, kEnd});
        image.resize(0x200, 0x90);
        for (char ch : std::string("ABCDEFGH")) image.push_back(AvU8(ch));
        EXPECT_EQ(LoadAndRun(image), 2);
        const std::vector<AvU8> got = Bytes(0x10300, 8);
        EXPECT_EQ(std::string(got.begin(), got.end()), k.result);
    }
}

}  // namespace
}  // namespace av::test
