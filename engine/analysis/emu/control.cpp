// Control transfer of the 16-bit interpreter: jumps, loops, calls and
// returns, with the activity bit, the stall break and the delay-loop rules.
#include "bytes.h"
#include "cpu.h"
#include "heuristics.h"

namespace av {

// Moves CS:IP for jumps, loops, calls and returns, and cuts short loops that only burn time.
// Relative jumps end in TakeRelative, which can refuse a backward one during a stall; the others
// end in JumpTo, which also drops the prefetch queue. IP already points past the instruction, so a
// branch not taken needs no work. Stack transfers change CS and IP only after their pushes or pops
// succeed.
void Loop(Cpu& c, AvU8 code, AvI16 displacement) {
    AvU16& cx = c.r[kCX];
    cx = AvU16(cx - 1);
    if (cx > kBigLoopCx && displacement < 0) {
        // The measurement restarts when a different LOOP is met, so the running time belongs to
        // one instruction address.
        if (!c.bigLoopKnown || c.bigLoopIp != c.instrIp) {
            c.bigLoopKnown = true;
            c.bigLoopIp = c.instrIp;
            c.bigLoopSince = c.executed;
        } else if (c.executed - c.bigLoopSince > kBigLoopRunning && c.executed - c.tracker.lastImageWrite > kBigLoopQuiet) {
            cx = 0;
        }
    }
    // Delay loops onto themselves (LOOP $) or onto a one-byte instruction.
    if (displacement == -2) cx = 0;
    if (displacement == -3) {
        const AvU8 before = ReadByte(c, Linear(c.s[kCS], AvU16(c.instrIp - 1)));
        // MOVSB, MOVSW, INT 3 and INTO do real work when repeated, so loops over them run in full.
        if (before != 0xA4 && before != 0xA5 && before != 0xCC && before != 0xCE) cx = 0;
    }
    // A CX cleared above ends the LOOPE and LOOPNE forms too, whatever ZF says.
    bool taken = cx != 0;
    if (code == kCondLoopE) taken = taken && Flag(c, kFlagZF);
    if (code == kCondLoopNE) taken = taken && !Flag(c, kFlagZF);
    if (taken) TakeRelative(c, displacement);
}

void Jump(Cpu& c, const OpcodeEntry& e, int opcodeBytes) {
    if (e.form == kFormFarPtr) {
        SetActivity(c);
        // The pointer stores its offset first and its segment two bytes later.
        c.s[kCS] = Word(c, opcodeBytes + 2);
        JumpTo(c, Word(c, opcodeBytes));
        return;
    }
    const bool wide = e.size == 2 || e.Generation() == 3;
    // Short displacements are sign-extended: FEh becomes -2.
    const AvI16 displacement = wide ? AvI16(Word(c, opcodeBytes)) : AvI16(AvI8(c.code[opcodeBytes]));
    switch (e.size) {
    case kCondLoopNE:
    case kCondLoopE:
    case kCondLoop: Loop(c, e.size, displacement); return;
    case kCondJcxz:
        if (c.r[kCX] == 0) TakeRelative(c, displacement);
        return;
    case kCondAlwaysShort:
    case kCondAlwaysNear: TakeRelative(c, displacement); return;
    default: {
        bool taken = Condition(c, e.size);
        if (e.Order() == kSenseNegated) taken = !taken;
        if (taken) TakeRelative(c, displacement);
        return;
    }
    }
}

void CallNear(Cpu& c, AvU16 target) {
    if (!Push(c, c.ip)) return;
    JumpTo(c, target);
}

void CallFar(Cpu& c, AvU16 segment, AvU16 offset) {
    // CS goes first so that IP ends on top, the order in which Return pops them.
    if (!Push(c, c.s[kCS]) || !Push(c, c.ip)) return;
    c.s[kCS] = segment;
    JumpTo(c, offset);
}

// CALL next instruction (E8 00 00): the classic self-locating start, unless
// it is the CALL 5 dispatcher's own pattern.
void CheckCallNext(Cpu& c) {
    static const AvU8 kDispatcher[] = {0x58, 0x9D, 0xCA, 0x02, 0x00, 0x9C};
    AvU8 bytes[6];
    // The cast keeps the offset within 16 bits, so the read wraps inside the code segment.
    for (int i = 0; i < 6; ++i) bytes[i] = ReadByte(c, Linear(c.s[kCS], AvU16(c.ip + 3 + i)));
    for (int i = 0; i < 6; ++i)
        if (bytes[i] != kDispatcher[i]) {
            SetHeuristicFlag(c.ctx, 18);
            return;
        }
}

void Return(Cpu& c, const OpcodeEntry& e, int opcodeBytes) {
    const AvU16 release = e.form == kFormRetImm ? Word(c, opcodeBytes) : AvU16(0);
    // cs starts as the current segment, so a near return writes back the same value.
    AvU16 ip, cs = c.s[kCS];
    if (!PopReturn(c, &ip)) return;
    if (e.size == kRetFar && !PopReturn(c, &cs)) return;
    // The parameters lie above the return address, so they are released after the pops.
    c.r[kSP] = AvU16(c.r[kSP] + release);
    if (ip < c.instrIp) SetActivity(c);
    c.s[kCS] = cs;
    JumpTo(c, ip);
}

void Iret(Cpu& c) {
    AvU16 ip, cs, flags;
    if (!PopReturn(c, &ip) || !PopReturn(c, &cs) || !PopReturn(c, &flags)) return;
    if (ip < c.instrIp) SetActivity(c);
    c.s[kCS] = cs;
    // The popped word replaces the flags whole, except for the bit that is forced on.
    c.flags = AvU16(flags | kFlagAlwaysOne);
    JumpTo(c, ip);
}

}  // namespace av
