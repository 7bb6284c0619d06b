// String instructions of the 16-bit interpreter. Repeated forms run as block
// operations within page bounds and are charged to the round allowance.
#include "bytes.h"
#include "cpu.h"
#include "heuristics.h"
#include "machine.h"

namespace av {

namespace {

constexpr AvU32 kMaxMoveUnits = 8192;
constexpr AvU32 kMaxRepeatUnits = 256;
constexpr AvU32 kActiveMoveUnits = 256;
constexpr AvU32 kCheapUnits = 100;  // above this a repeat costs a tenth of its count
constexpr AvU16 kUnpackerTakesMoves = 0x0003;

void Stop(Cpu& c, int code) {
    if (c.exit == kNoExit) c.exit = code;
}

void Charge(Cpu& c, AvU32 units) {
    const AvU32 cost = units > kCheapUnits ? units / 10 : units;
    c.allowance = AvU32(c.allowance) > cost ? int(c.allowance - int(cost)) : 0;
}

int SourceSegment(const Cpu& c) { return c.segOverride >= 0 ? c.segOverride : kDS; }

AvU16 ReadUnit(Cpu& c, AvU32 linear, int size) { return size == 1 ? ReadByte(c, linear) : ReadWord(c, linear); }
void WriteUnit(Cpu& c, AvU32 linear, int size, AvU16 v) {
    if (size == 1) WriteByte(c, linear, AvU8(v));
    else WriteWord(c, linear, v);
}

// CMPS and SCAS set ZF, CF and SF.
void Compare(Cpu& c, AvU16 a, AvU16 b, int size) {
    const AvU32 mask = size == 1 ? 0xFF : 0xFFFF, sign = size == 1 ? 0x80 : 0x8000;
    const AvU32 r = (AvU32(a) - AvU32(b)) & mask;
    SetFlag(c, kFlagZF, r == 0);
    SetFlag(c, kFlagCF, (a & mask) < (b & mask));
    SetFlag(c, kFlagSF, (r & sign) != 0);
}

// One unit of a string instruction.
void Single(Cpu& c, AvU8 op, int size) {
    const AvI16 step = AvI16(Flag(c, kFlagDF) ? -size : size);
    const AvU32 src = Linear(c.s[SourceSegment(c)], c.r[kSI]);
    const AvU32 dst = Linear(c.s[kES], c.r[kDI]);
    switch (op) {
    case kOpMovs: WriteUnit(c, dst, size, ReadUnit(c, src, size)); break;
    case kOpCmps: Compare(c, ReadUnit(c, src, size), ReadUnit(c, dst, size), size); break;
    case kOpStos: WriteUnit(c, dst, size, c.r[kAX]); break;
    case kOpLods: {
        const AvU16 v = ReadUnit(c, src, size);
        if (size == 1) SetReg8(c, 0, AvU8(v));
        else c.r[kAX] = v;
        break;
    }
    default: Compare(c, size == 1 ? Reg8(c, 0) : c.r[kAX], ReadUnit(c, dst, size), size); break;
    }
    if (op == kOpMovs || op == kOpCmps || op == kOpLods) c.r[kSI] = AvU16(c.r[kSI] + step);
    if (op != kOpLods) c.r[kDI] = AvU16(c.r[kDI] + step);
}

// One unit of a block move whose bytes do not lie in one chunk of both
// sides (a word across a page end or the segment's end): byte by byte
// through the address map, the unit read whole before it is written.
void MoveUnit(Cpu& c, int srcSeg, AvU16 si, AvU16 di, int size, bool backward) {
    // Backward moves address a word by its high byte.
    const AvU16 low = backward ? AvU16(size - 1) : 0;
    AvU8 unit[2];
    for (int k = 0; k < size; ++k) unit[k] = ReadByte(c, Linear(c.s[srcSeg], AvU16(si - low + k)));
    for (int k = 0; k < size && c.exit == kNoExit; ++k) WriteByte(c, Linear(c.s[kES], AvU16(di - low + k)), unit[k]);
}

// Copies `bytes` bytes (whole units of `size`) from srcSeg:si to ES:di in
// chunks that stay within the pages of both sides, forward or backward,
// unit by unit as the processor moves them: a unit is read whole before it
// is written, so an overlapping copy gives what x86 gives (a byte move
// repeats its pattern; a word move one byte apart copies word by word).
// Every page a chunk wrote is marked.
void BlockCopy(Cpu& c, int srcSeg, AvU16 si, AvU16 di, AvU32 bytes, int size, bool backward) {
    AvBuffer* ctx = c.ctx;
    while (bytes && c.exit == kNoExit) {
        AvU16 sp = 0, dp = 0;
        bool loaded = false;
        const AvU32 srcLinear = Linear(c.s[srcSeg], si), dstLinear = Linear(c.s[kES], di);
        AvU8* src = MapEmulatedAddress(ctx, srcLinear, kAccessRead, &sp);
        AvU8* dst = MapEmulatedAddress(ctx, dstLinear, kAccessWrite, &dp, &loaded);
        if (loaded) src = MapEmulatedAddress(ctx, srcLinear, kAccessRead, &sp);
        if (!src || !dst) {
            EndOnFailedAccess(c);
            return;
        }
        if (sp == kPageUnmapped || dp == kPageUnmapped) return;
        AvU32 n;
        if (!backward) {
            n = BytesToPageEnd(ctx, sp, src);
            const AvU32 m = BytesToPageEnd(ctx, dp, dst);
            if (m < n) n = m;
            if (0x10000u - si < n) n = 0x10000u - si;
            if (0x10000u - di < n) n = 0x10000u - di;
        } else {
            n = BytesToPageStart(ctx, sp, src);
            const AvU32 m = BytesToPageStart(ctx, dp, dst);
            if (m < n) n = m;
            if (AvU32(si) + 1 < n) n = AvU32(si) + 1;
            if (AvU32(di) + 1 < n) n = AvU32(di) + 1;
        }
        if (n > bytes) n = bytes;
        n -= n % AvU32(size);
        if (n == 0) {
            // A unit that crosses a page end or wraps the segment.
            MoveUnit(c, srcSeg, si, di, size, backward);
            n = AvU32(size);
        } else if (size == 1) {
            for (AvU32 i = 0; i < n; ++i) {
                if (backward) *(dst - i) = *(src - i);
                else dst[i] = src[i];
            }
            NoteWrite(c, dp, backward ? dst - (n - 1) : dst, dstLinear, n);
        } else {
            for (AvU32 i = 0; i < n; i += 2) {
                if (backward) {
                    const AvU8 high = *(src - i), low = *(src - i - 1);
                    *(dst - i - 1) = low;
                    *(dst - i) = high;
                } else {
                    const AvU8 low = src[i], high = src[i + 1];
                    dst[i] = low;
                    dst[i + 1] = high;
                }
            }
            NoteWrite(c, dp, backward ? dst - (n - 1) : dst, dstLinear, n);
        }
        bytes -= n;
        si = AvU16(backward ? si - n : si + n);
        di = AvU16(backward ? di - n : di + n);
    }
}

void RepeatMove(Cpu& c, int size) {
    if (PreCallRescan(c, 1)) return;
    const AvU16 cx = c.r[kCX];
    AvU32 count = cx;
    if (count == 0) return;
    Charge(c, count);
    if (count > kMaxMoveUnits) {
        if (c.ctx->obj.unpackRequests & kUnpackerTakesMoves) return Stop(c, kExitBudget);
        count = kMaxMoveUnits;
    }
    const AvU32 dest = Linear(c.s[kES], c.r[kDI]);
    if (c.heuristics) {
        if (dest == 0 && count == 0x8F) return Stop(c, kExitBudget);
        if (count > 20 && ((dest >= 0x101 && dest <= 0x3FF) || (dest >= 0x520 && dest <= 0x600)))
            SetHeuristicFlag(c.ctx, 23);
        const AvU16 block = ReadU16LE(c.st->dos.mcbPsp + 3);
        const AvU32 blockEnd = (0x1000u + block) * 16;
        if (cx > 0x50 && dest < 0xA0000 && dest >= blockEnd && block >= 0x7000 && block <= 0x8FE0)
            SetHeuristicFlag(c.ctx, 41);
    }
    if (count > kActiveMoveUnits) SetActivity(c);
    const bool backward = Flag(c, kFlagDF);
    const AvU16 si = c.r[kSI], di = c.r[kDI];
    const AvU32 bytes = count * AvU32(size);
    c.r[kCX] = 0;
    c.r[kSI] = AvU16(backward ? si - bytes : si + bytes);
    c.r[kDI] = AvU16(backward ? di - bytes : di + bytes);
    // Backward word moves start at the word's high byte.
    const AvU16 first = backward ? AvU16(size - 1) : 0;
    BlockCopy(c, SourceSegment(c), AvU16(si + first), AvU16(di + first), bytes, size, backward);
}

// At most 256 units are stored; CX ends at 0 and DI advances by the whole
// count, as the processor leaves them (and as the cut REP SCAS and the 32-bit
// machine's REP STOS do).
void RepeatStore(Cpu& c, int size) {
    const AvU32 total = c.r[kCX];
    const AvU32 units = total > kMaxRepeatUnits ? kMaxRepeatUnits : total;
    c.r[kCX] = 0;
    Charge(c, units);
    const AvI32 step = Flag(c, kFlagDF) ? -size : size;
    const AvU16 di = c.r[kDI];
    for (AvU32 i = 0; i < units && c.exit == kNoExit; ++i)
        WriteUnit(c, Linear(c.s[kES], AvU16(di + AvI32(i) * step)), size, c.r[kAX]);
    c.r[kDI] = AvU16(di + AvI32(total) * step);
}

void RepeatCompare(Cpu& c, AvU8 op, int size) {
    const bool whileEqual = c.rep == 1;
    AvU32 done = 0;
    while (c.r[kCX] != 0 && c.exit == kNoExit) {
        if (done == kMaxRepeatUnits) {
            if (op == kOpScas) {
                SetActivity(c);
                const AvI32 rest = AvI32(c.r[kCX]) * (Flag(c, kFlagDF) ? -size : size);
                c.r[kDI] = AvU16(c.r[kDI] + rest);
            }
            c.r[kCX] = 0;
            break;
        }
        Single(c, op, size);
        c.r[kCX] = AvU16(c.r[kCX] - 1);
        ++done;
        if (Flag(c, kFlagZF) != whileEqual) break;
    }
    Charge(c, done);
}

}  // namespace

void ExecuteString(Cpu& c, AvU8 op, int size) {
    if (c.rep == 0 || op == kOpLods) return Single(c, op, size);
    switch (op) {
    case kOpMovs: RepeatMove(c, size); return;
    case kOpStos: RepeatStore(c, size); return;
    default: RepeatCompare(c, op, size); return;
    }
}

}  // namespace av
