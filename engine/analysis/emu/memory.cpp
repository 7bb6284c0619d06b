// Memory and stack accesses of the 16-bit interpreter.
#include "bytes.h"
#include "cpu.h"
#include "machine.h"

namespace av {

namespace {

// A translation that gave no pointer (page table full, or a signature found
// while loading): the run ends, with 0x2000 when a signature was found.
void EndOnFailedAccess(Cpu& c, AvU16 code) {
    if (c.exit != kNoExit) return;
    c.exit = (c.ctx->obj.emulationResult & kEmuFound) ? int(kExitFound) : int(code);
}

}  // namespace

void NoteWrite(Cpu& c, AvU16 page, const AvU8* p, AvU32 linear, AvU32 bytes) {
    MarkBytesWritten(c.ctx, page, p, bytes);
    if (page > kEmuPageCount) return;
    if (AvI32(linear) >= c.st->loadStart && AvI32(linear) < c.st->loadEnd) {
        c.wroteImage = true;
        c.imageWriteLinear = linear;
        c.tracker.lastImageWrite = c.executed;
    }
}

AvU8 ReadByte(Cpu& c, AvU32 linear) {
    AvU16 page;
    const AvU8* p = MapEmulatedAddress(c.ctx, linear, kAccessRead, &page);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return 0;
    }
    return p[0];
}

AvU16 ReadWord(Cpu& c, AvU32 linear) {
    AvU16 page;
    const AvU8* p = MapEmulatedAddress(c.ctx, linear, kAccessRead, &page);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return 0;
    }
    return ReadU16LE(p);
}

void WriteByte(Cpu& c, AvU32 linear, AvU8 v) {
    AvU16 page;
    AvU8* p = MapEmulatedAddress(c.ctx, linear, kAccessWrite, &page);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return;
    }
    p[0] = v;
    NoteWrite(c, page, p, linear, 1);
}

void WriteWord(Cpu& c, AvU32 linear, AvU16 v) {
    AvU16 page;
    AvU8* p = MapEmulatedAddress(c.ctx, linear, kAccessWrite, &page);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return;
    }
    WriteU16LE(p, v);
    NoteWrite(c, page, p, linear, 2);
}

bool Push(Cpu& c, AvU16 v) {
    const AvU16 sp = AvU16(c.r[kSP] - 2);
    const AvU32 linear = Linear(c.s[kSS], sp);
    AvU16 page;
    AvU8* p = MapEmulatedAddress(c.ctx, linear, kAccessWrite, &page);
    if (!p || page == kPageUnmapped) {
        EndOnFailedAccess(c, kExitPushUnmapped);
        return false;
    }
    c.r[kSP] = sp;
    WriteU16LE(p, v);
    NoteWrite(c, page, p, linear, 2);
    return true;
}

bool PopReturn(Cpu& c, AvU16* v) {
    AvU16 page;
    const AvU8* p = MapEmulatedAddress(c.ctx, Linear(c.s[kSS], c.r[kSP]), kAccessRead, &page);
    if (!p || page == kPageUnmapped) {
        EndOnFailedAccess(c, kExitReturnUnmapped);
        return false;
    }
    *v = ReadU16LE(p);
    c.r[kSP] = AvU16(c.r[kSP] + 2);
    return true;
}

AvU16 PopData(Cpu& c) {
    AvU16 page;
    const AvU8* p = MapEmulatedAddress(c.ctx, Linear(c.s[kSS], c.r[kSP]), kAccessWrite, &page);
    c.r[kSP] = AvU16(c.r[kSP] + 2);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return 0;
    }
    return ReadU16LE(p);
}

}  // namespace av
