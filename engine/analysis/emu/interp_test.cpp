// The 16-bit interpreter's own rules: exits, the prefetch queue, delay
// loops, timer injections, string limits, compiled programs, the trap and
// single steps. Programs are hand-assembled, the mnemonic beside each byte.
#include <cstring>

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
    // mov cx, 1000; mov di, 0400h; mov ax, 0A5A5h; rep stosw; int 20h
    EXPECT_EQ(LoadAndRun(Cat({Mov(1, 1000), Mov(7, 0x0400), Mov(0, 0xA5A5), {0xF3, 0xAB}, kEnd})), 2);
    EXPECT_EQ(out.general[kCX], 0);
    EXPECT_EQ(out.general[kDI], 0x0400 + 512);
    EXPECT_EQ(Word(0x10400 + 510), 0xA5A5);
    EXPECT_EQ(Word(0x10400 + 512), 0);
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
    st.trapLocation = h->workData + 5;
    st.trapWord = 0x9090;
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(st.trapState, 0x8001);
    EXPECT_EQ(st.regs.trapIp, 0x0104);
    EXPECT_EQ(st.regs.trapGeneral[kSP], 0xFFFE);  // as set before the run
    EXPECT_EQ(st.regs.trapSegment[kCS], 0x1000);
    EXPECT_EQ(h->workData[4], 0x90);
    EXPECT_EQ(h->workData[5], 0x90);
    EXPECT_EQ(out.general[kSP], 0x1234);
    // A trap location outside the work buffer is never written.
    Load(code);
    AvU8 elsewhere[4] = {1, 2, 3, 4};
    st.trapState = 1;
    st.trapLocation = elsewhere + 1;
    st.trapWord = 0x9090;
    Run();
    EXPECT_EQ(elsewhere[0], 1);
    EXPECT_EQ(elsewhere[1], 2);
    st.trapState = 0;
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
    EXPECT_NE(LoadAndRun({0xCD, 0x61}), 0xFFFF);  // vector 0:0 runs the vector table as code
    EXPECT_LE(h->emu.instructionCount, 30u * 2048 * 4);
    EXPECT_EQ(LoadAndRun(Code(4090, 0x40)), 0x17);  // inc ax, then off the image
}

}  // namespace
}  // namespace av::test
