// Control routines: they ask the file scan and the emulator for more
// analysis of the object (passes, budgets, the emulation trap, single
// steps, unpackers) or combine several hits into one detection.
#include "bytes.h"
#include "records.h"
#include "routines.h"
#include "routines_internal.h"
#include "sigformat.h"

namespace av::rt {

namespace {

// EmulationBudget requests, in rounds of 2,048 instructions.
constexpr AvU16 kLongerBudget = 300;
constexpr AvU16 kLongBudget = 1000;
// EmulationTrap state bits.
constexpr AvU16 kTrapArmed = 0x0001;
constexpr AvU16 kTrapReached = 0x8000;
constexpr AvU8 kJumpToSelf[2] = {0xEB, 0xFE};  // jmp $
// UnpackRequest bits.
constexpr AvU16 kUnpack1 = 1, kUnpack2 = 2, kUnpack3 = 4;

// The record a part of a three-part detection belongs to: the record whose
// name it carries (the parts of one virus are records that name the same
// record by reference), else the part's own record. 0 when there is no
// current record.
AvU32 PartOwner(const AvBuffer* ctx) {
    const VirusRecordSlot* slot = ctx->sig.current;
    if (!slot || !slot->recordNumber) return 0;
    if ((slot->header[sigfmt::kHdrFlags] & sigfmt::kRecNameByRef) != sigfmt::kRecNameByRef)
        return slot->recordNumber;
    // Walk the decoded record's fields to the name reference.
    const AvU8* buf = slot->buffer;
    const size_t end = size_t(ReadU16LE(buf)) + 2;
    if (end > sizeof slot->buffer) return slot->recordNumber;
    size_t pos = 2 + sigfmt::kRecordHeaderSize;
    while (pos < end) {
        const AvU8 tag = buf[pos];
        size_t value = 0, length = 0;
        switch (tag) {
        case sigfmt::kTagEnd: return slot->recordNumber;
        case sigfmt::kTagChecks:
        case sigfmt::kTagName:
        case sigfmt::kTagVariants:
            if (pos + 2 > end) return slot->recordNumber;
            value = pos + 2;
            length = tag == sigfmt::kTagVariants ? size_t(buf[pos + 1]) * 4 : buf[pos + 1];
            break;
        case sigfmt::kTagRoutine:
            value = pos + 1;
            length = 2;
            break;
        case sigfmt::kTagRepair:
        case sigfmt::kTagData:
            if (pos + 3 > end) return slot->recordNumber;
            value = pos + 3;
            length = ReadU16LE(buf + pos + 1);
            break;
        default: return slot->recordNumber;
        }
        if (value + length > end) return slot->recordNumber;
        if (tag == sigfmt::kTagName && length >= 4) return ReadU32LE(buf + value);
        pos = value + length;
    }
    return slot->recordNumber;
}

AvU16 CombineParts(AvBuffer* ctx, AvU8 part) {
    RoutineState& r = ctx->routines;
    const AvU32 owner = PartOwner(ctx);
    if (!owner) return kReject;
    if (r.multipartParts == 0) r.multipartRecord = owner;
    else if (owner != r.multipartRecord) return kReject;
    r.multipartParts |= part;
    return r.multipartParts == kPartsAll ? kAccept : kReject;
}

}  // namespace

AvU16 RequestExtraPass(AvBuffer* ctx) {
    if (ctx->obj.extraPasses < 1) ctx->obj.extraPasses = 1;
    return kReject;
}

AvU16 RequestSingleStep(AvBuffer* ctx) {
    ctx->emu.singleStepSwitch = true;
    RememberPendingDetection(ctx);
    return kReject;
}

AvU16 RequestLongerRun(AvBuffer* ctx) {
    ctx->obj.emulationBudget = kLongerBudget;
    ctx->routines.mark |= kMarkLongEmulation;
    return kReject;
}

AvU16 RequestLongRun(AvBuffer* ctx) {
    ctx->obj.emulationBudget = kLongBudget;
    ctx->routines.mark |= kMarkLongEmulation;
    RememberPendingDetection(ctx);
    return kReject;
}

AvU16 RequireLongRunMark(AvBuffer* ctx) {
    return (ctx->routines.mark & kMarkLongEmulation) ? kAccept : kReject;
}

AvU16 ArmEmulationTrap(AvBuffer* ctx) {
    EmulatorState& st = ctx->emu;
    if (st.trapState & kTrapReached) return kAccept;
    RememberPendingDetection(ctx);
    if (st.trapState & kTrapArmed) return kReject;
    // The byte before the hit and the hit's first byte become jmp $; both
    // must lie in the data area, where the emulator runs the object.
    AvU8* at = HitBytes(ctx, -1, 2);
    if (!at || !ctx->workData || at < ctx->workData || at + 2 > ctx->workData + ctx->workDataSize) return kReject;
    st.trapWord = ReadU16LE(at);
    st.trapPosition = AvI32(ctx->sig.object.hitOffset - 1);
    at[0] = kJumpToSelf[0];
    at[1] = kJumpToSelf[1];
    ctx->obj.emulationBudget = kLongerBudget;
    st.noInterruptSimulation = 1;
    st.trapState |= kTrapArmed;
    return kReject;
}

AvU16 RequestUnpacker1(AvBuffer* ctx) {
    ctx->obj.unpackRequests |= kUnpack1;
    return kReject;
}

AvU16 RequestUnpacker2(AvBuffer* ctx) {
    ctx->obj.unpackRequests |= kUnpack2;
    return kReject;
}

AvU16 RequestUnpacker3(AvBuffer* ctx) {
    ctx->obj.unpackRequests |= kUnpack3;
    return kReject;
}

AvU16 CombinePart1(AvBuffer* ctx) { return CombineParts(ctx, kPartFirst); }
AvU16 CombinePart2(AvBuffer* ctx) { return CombineParts(ctx, kPartSecond); }
AvU16 CombinePart3(AvBuffer* ctx) { return CombineParts(ctx, kPartThird); }

AvU16 AcceptInSecondPass(AvBuffer* ctx) {
    RememberPendingDetection(ctx);
    return ctx->routines.secondPass ? kAccept : kReject;
}

}  // namespace av::rt
