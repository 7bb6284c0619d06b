/*
 * Turns the state an emulated DOS program leaves behind into a verdict: 1 with a verdict flag set,
 * or 0. Changes to vectors, memory size and DOS structures first become heuristic flags, which are
 * then combined with flags already in the context by rules where the first match decides. If no
 * rule settles it and the INT 21h vector has moved, the handler is run on bait names. That step
 * comes last because it clears the flags and overwrites low memory and registers.
 */
#include "verdicts.h"

#include <cstring>
#include <initializer_list>

#include "bytes.h"
#include "heuristics.h"
#include "dosint.h"
#include "interp.h"
#include "machine.h"

namespace av {

namespace {

constexpr AvU32 kTopBlockHeader = 0x8FFF0;
constexpr AvU32 kBiosMemorySize = 0x0413;
constexpr AvU32 kThirdHeaderStrategy = 0x12 + 6;  // in the DOS list block
constexpr AvU32 kCheckWord = 0x30;
constexpr AvU32 kBaitStub = 0x01E0;
// 0x01E0 plus the 7 stub bytes: BaitRerun copies the name right behind the stub and passes this
// offset with DS 0.
constexpr AvU16 kBaitStubName = 0x01E7;

struct Far {
    AvU16 segment, offset;
};

// A vector takes four bytes, offset first: for 0x21 the offset is at 0x84 and the segment at 0x86.
Far Vector(const AvBuffer* ctx, int n) {
    return Far{ReadU16LE(ctx->emu.lowMemory + 4 * n + 2), ReadU16LE(ctx->emu.lowMemory + 4 * n)};
}

bool Is(Far v, AvU16 segment, AvU16 offset) { return v.segment == segment && v.offset == offset; }

bool Any(const AvBuffer* ctx, std::initializer_list<int> flags) {
    for (int f : flags)
        if (TestHeuristicFlag(ctx, f) == 1) return true;
    return false;
}

AvU16 Verdict(AvBuffer* ctx, int flag) {
    SetHeuristicFlag(ctx, flag);
    return 1;
}

// Runs the program's INT 21h handler with EXEC of a bait program; true when
// it opened or created the bait for writing.
bool BaitRerun(AvBuffer* ctx, const char* name) {
    static const AvU8 kCall[] = {0x9C, 0xFF, 0x1E, 0x84, 0x00, 0xCD, 0x20};
    AvU8* stub = ctx->emu.lowMemory + kBaitStub;
    std::memcpy(stub, kCall, sizeof kCall);
    std::memcpy(stub + sizeof kCall, name, std::strlen(name) + 1);
    // Clears the flags of the earlier run, so that flag 0 afterwards can only come from this one.
    std::memset(ctx->obj.heuristicFlags, 0, sizeof ctx->obj.heuristicFlags);
    EmulatorRegisters& r = ctx->emu.regs;
    r.ip = kBaitStub;
    r.segment[kCS] = 0;
    r.segment[kDS] = 0;
    r.general[kDX] = kBaitStubName;
    r.general[kAX] = 0x4B00;
    RunDosEmulator(ctx);
    return TestHeuristicFlag(ctx, 0) == 1;
}

}  // namespace

void CheckEmulatedSystemState(AvBuffer* ctx) {
    if (!Is(Vector(ctx, 0x21), kStubSegment, 0x0200)) SetHeuristicFlag(ctx, 8);
    if (!Is(Vector(ctx, 0x13), kStubSegment, 0x0300)) SetHeuristicFlag(ctx, 14);
    if (TestHeuristicFlag(ctx, 19) == 1) {
        AvU8 block[3];
        ReadEmulatedBytes(ctx, kTopBlockHeader, block, sizeof block);
        if (block[0] == 'Z' && ReadU16LE(block + 1) == 8) SetHeuristicFlag(ctx, 20);
    }
    const AvU8* list = ctx->emu.dos.dosList;
    if (ReadU16LE(list + kThirdHeaderStrategy) != 0x0030 || ReadU16LE(list + kCheckWord) != 0x9090)
        SetHeuristicFlag(ctx, 34);
    if (ReadU16LE(ctx->emu.lowMemory + kBiosMemorySize) < 640) SetHeuristicFlag(ctx, 22);
}

AvU16 EvaluateDosHeuristics(AvBuffer* ctx) {
    CheckEmulatedSystemState(ctx);
    if (Any(ctx, {12, 17}) && TestHeuristicFlag(ctx, 11) == 1) return Verdict(ctx, 37);
    if (TestHeuristicFlag(ctx, 2) == 1) return Verdict(ctx, 36);

    // Hooks of known harmless resident programs.
    const Far v13 = Vector(ctx, 0x13), v21 = Vector(ctx, 0x21);
    if (Is(v13, 0x1000, 0x0176) || Is(v13, 0x1000, 0x3234) || Is(v21, 0x1010, 0x0004) || Is(v21, 0x1000, 0x061E) ||
        (Is(v21, 0x1010, 0x009A) && Is(v13, 0x1010, 0x007D)))
        return 0;

    // The program shrank its own memory block.
    const AvU16 block = ReadU16LE(ctx->emu.dos.mcbPsp + 3);
    // Sizes are in 16-byte paragraphs: 0x8800 or 0x300 can count as shrunk, 0x5000 cannot. The
    // word at 16, the first behind the block header, must be the INT 20h that opens a PSP.
    const bool shrank = TestHeuristicFlag(ctx, 7) == 1 && block < 0x8FF0 &&
                        ReadU16LE(ctx->emu.dos.mcbPsp + 16) == 0x20CD && (block > 0x8700 || block < 0x400);
    const bool resident = shrank || Any(ctx, {15, 20});
    if (shrank && TestHeuristicFlag(ctx, 41) == 1) return Verdict(ctx, 35);
    // Flag 20 satisfies the first two conditions by itself, so 20 together with 14 is enough.
    if (resident && Any(ctx, {5, 18, 20, 21, 17}) && Any(ctx, {8, 14, 34})) return Verdict(ctx, 35);
    if (Any(ctx, {34}) && Any(ctx, {21})) return Verdict(ctx, 35);
    if (Any(ctx, {23}) && !Any(ctx, {15}) && Any(ctx, {8, 14})) return Verdict(ctx, 35);

    ctx->emu.regs.segment[kSS] = 0x1000;
    ctx->emu.regs.general[kSP] = 0x0080;
    // Tested before the loop, since the first rerun clears flag 8 too.
    if (TestHeuristicFlag(ctx, 8) != 1) return 0;
    for (const char* bait : {"SAXPLE.EXE", "SAXPLE.COM"})
        if (BaitRerun(ctx, bait)) return Verdict(ctx, 35);
    return 0;
}

}  // namespace av
