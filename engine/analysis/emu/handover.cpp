// The scanners' hand-over to the 16-bit emulator: the machine set up for a
// DOS program, device driver or boot sector, the run, and what the scanners
// read afterwards.
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "interp.h"
#include "later_seams.h"
#include "routines.h"
#include "machine.h"
#include "verdicts.h"

namespace av {

namespace {

constexpr AvU16 kLoadSegment = 0x1010;
constexpr AvU16 kPspSegment = 0x1000;
constexpr AvI32 kProgramLoadStart = 0x10100;
constexpr AvI32 kDriverLoadStart = 0x10000;
constexpr AvI32 kBootLoadStart = 0x7800;
constexpr AvI32 kBootLoadEndBase = 0xF400;
constexpr AvI32 kBootFiller = 1024;
constexpr AvU16 kStartFlags = 0x0200;
constexpr AvU16 kScanningNoEmulation = 0x80;
constexpr AvU32 kSmallObject = 4096;
constexpr AvI32 kExeLoadExtra = 20;

void EnterPage(EmulatorState& st, AvI32 fileOffset, AvU16 flags = kPageLoaded) {
    st.pages[st.pageCount++] = EmulatorPage{fileOffset, flags, AvU16(kEmuPageSize)};
}

void ClearLoadState(EmulatorState& st) {
    st.pageCount = 0;
    st.relocationCount = 0;
    st.headerRelocationCount = 0;
    st.relocationTableOffset = 0;
    st.exeHeaderSize = 0;
    st.loadCounter = 0;
    st.pageLoaded = false;
    st.lastReadPosition = 0;
    st.endPosition = 0;
}

void SetRegisters(EmulatorState& st, AvU16 cs, AvU16 ip, AvU16 ss, AvU16 sp, AvU16 si, AvU16 di) {
    EmulatorRegisters& r = st.regs;
    std::memset(r.general, 0, sizeof r.general);
    r.general[kCX] = 0x00FF;
    r.general[kDX] = kPspSegment;
    r.general[kSP] = sp;
    r.general[kSI] = si;
    r.general[kDI] = di;
    r.segment[kES] = kPspSegment;
    r.segment[kDS] = kPspSegment;
    r.segment[kCS] = cs;
    r.segment[kSS] = ss;
    r.flags = kStartFlags;
    r.ip = ip;
}

// The end of the load module at a linear address, in 64-bit arithmetic: an
// object of 2 GB or more would overflow 32 bits. Emulated addresses stay far
// below the clamp.
AvI32 LoadEnd(int64_t start, int64_t moduleBytes) {
    const int64_t end = start + moduleBytes;
    return end > INT32_MAX ? INT32_MAX : end < INT32_MIN ? INT32_MIN : AvI32(end);
}

// The EXE entry, stack and relocations from the header in the head.
void SetUpExe(AvBuffer* ctx, AvU32 headBytes) {
    EmulatorState& st = ctx->emu;
    const AvU8* h = ctx->workData;
    const AvI32 headerSize = AvI32(ReadU16LE(h + 8)) * 16;
    SetRegisters(st, AvU16(ReadU16LE(h + 0x16) + kLoadSegment), ReadU16LE(h + 0x14),
                 AvU16(ReadU16LE(h + 0x0E) + kLoadSegment), ReadU16LE(h + 0x10), 0, 0);
    st.loadStart = kProgramLoadStart;
    st.loadEnd = LoadEnd(kProgramLoadStart, int64_t(ctx->obj.objectSize) - headerSize + kExeLoadExtra);
    st.imageBias = headerSize - 256;
    st.exeHeaderSize = headerSize;
    st.headerRelocationCount = ReadU16LE(h + 6);
    st.relocationTableOffset = ReadU16LE(h + 0x18);
    AvU32 n = 0;
    for (; n < st.headerRelocationCount && n < AvU32(kEmuMaxRelocations); ++n) {
        const AvU32 at = AvU32(st.relocationTableOffset) + 4 * n;
        if (at + 4 > headBytes) break;
        st.relocations[n] = headerSize + AvI32(ReadU16LE(h + at + 2)) * 16 + AvI32(ReadU16LE(h + at));
    }
    st.relocationCount = AvU16(n);
    if (n < st.headerRelocationCount) ctx->obj.scanFlags |= kScanRelocationsCut;
    for (int i = 0; i < st.pageCount; ++i) RelocateEmulatedPage(ctx, i);
}

bool AnyPageWritten(const EmulatorState& st) {
    for (int i = 0; i < st.pageCount; ++i)
        if (st.pages[i].flags & kPageDirtyMask) return true;
    return false;
}

}  // namespace

AvU16 EmulateDosObject(AvBuffer* ctx, AvU32 headBytes, bool interruptEntry, bool firstPass) {
    EmulatorState& st = ctx->emu;
    ObjectState& o = ctx->obj;
    const AvU16 cls = ctx->sig.object.objectClass;
    ResetMultipartState(ctx);
    ClearLoadState(st);
    st.firstPass = firstPass;
    if (headBytes > kSmallObject) headBytes = kSmallObject;
    for (AvU32 at = 0; at + kEmuPageSize <= headBytes; at += kEmuPageSize) EnterPage(st, AvI32(at));
    if ((headBytes % kEmuPageSize) && o.objectSize <= kSmallObject) EnterPage(st, AvI32(headBytes & ~(kEmuPageSize - 1)));

    const int64_t size = o.objectSize;
    if (cls == kClassExe) {
        SetUpExe(ctx, headBytes);
    } else if (cls == kClassDevice) {
        const AvU16 entry = ReadU16LE(ctx->workData + (interruptEntry ? 8 : 6));
        SetRegisters(st, kPspSegment, entry, kPspSegment, 0xFFFE, 0, 0);
        st.loadStart = kDriverLoadStart;
        st.loadEnd = LoadEnd(kDriverLoadStart, size);
        st.imageBias = 0;
    } else {
        SetRegisters(st, kPspSegment, 0x0100, kPspSegment, 0xFFFE, 0x0100, 0xFFFE);
        st.loadStart = kProgramLoadStart;
        st.loadEnd = LoadEnd(kProgramLoadStart, size);
        st.imageBias = -256;
    }

    std::memset(ctx->repairScratch, 0, sizeof ctx->repairScratch);
    std::memset(o.heuristicFlags, 0, sizeof o.heuristicFlags);
    InitEmulatedDosData(ctx);
    o.emulationResult = 0;
    if (!(ctx->opt.scanningMode & kScanningNoEmulation)) {
        InitEmulatedInterruptTable(ctx);
        const AvU16 exit = RunDosEmulator(ctx);
        o.emulationResult |= exit;
        o.instructionsEmulated += st.instructionCount;
    }
    st.emulationDone = true;
    if (AnyPageWritten(st)) o.emulationResult |= kEmuPagesWritten;
    const bool program = cls == kClassComLike || cls == kClassExe;
    if (firstPass && program && st.secondPassWanted) o.extraPasses = 1;
    return o.emulationResult;
}

void RunDosHeuristics(AvBuffer* ctx) { EvaluateDosHeuristics(ctx); }

AvU16 EmulateBootCode(AvBuffer* ctx, AvU32 sectorBytes) {
    EmulatorState& st = ctx->emu;
    ObjectState& o = ctx->obj;
    if (sectorBytes > kWorkDataSize - AvU32(kBootFiller) - kEmuPageSize) sectorBytes = kWorkDataSize - kBootFiller - kEmuPageSize;
    ResetMultipartState(ctx);
    ClearLoadState(st);
    st.firstPass = true;
    // The filler and the sector stay in the table for the whole run: the
    // boot scan reads the sector back from its place in the work buffer.
    const AvU32 pages = sectorBytes / kEmuPageSize + 2;
    for (AvU32 i = 0; i < pages; ++i)
        EnterPage(st, AvI32(i * kEmuPageSize) - kBootFiller, AvU16(kPageLoaded | kPageResident));
    st.pages[kEmuPageCount].fileOffset = -1;
    st.loadStart = kBootLoadStart;
    st.loadEnd = kBootLoadEndBase + AvI32(sectorBytes);
    st.imageBias = -256;
    EmulatorRegisters& r = st.regs;
    std::memset(r.general, 0, sizeof r.general);
    std::memset(r.segment, 0, sizeof r.segment);
    r.general[kSP] = 0x7C00;
    r.ip = 0x7C00;
    r.flags = 0;
    // The DOS areas are laid out afresh as for a file run, so what the boot
    // code finds (and flag 34 after it) does not depend on earlier objects.
    InitEmulatedDosData(ctx);
    if (!(ctx->opt.scanningMode & kScanningNoEmulation)) {
        InitEmulatedInterruptTable(ctx);
        o.emulationResult |= RunDosEmulator(ctx);
        st.emulationDone = true;
        CheckEmulatedSystemState(ctx);
    }
    return o.emulationResult;
}

}  // namespace av
