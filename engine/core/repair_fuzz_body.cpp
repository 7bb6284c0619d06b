/*
 * Turns one fuzz input into a complete repair job and runs it against a real file on disk. Sixteen
 * fixed bytes set the context fields, the next bytes become the repair data, and the rest is the
 * object, written to the file and copied as head data into the work buffer. SelectRepairSection
 * then feeds RunRepairCommands. Two checks abort the process: a repeated selection has to agree
 * with the first, and objectSize has to match the file's length.
 */
#include "repair_fuzz_body.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "context.h"
#include "fuzz_object_file.h"
#include "port.h"
#include "records.h"
#include "repair.h"

namespace av {
namespace {

// Picked by classIndex modulo the ten entries, so 23 gives index 3, kClassFile. Adding or
// reordering entries changes what saved inputs mean.
constexpr AvU16 kClasses[] = {kClassComLike, kClassExe, kClassDocument, kClassFile, kClassDevice,
                              kClassMemory,  33,        34,             35,         kClassFilePiece};
// Two single bytes plus seven 16-bit fields; has to match the reads at the top of FuzzRepairOnce.
constexpr size_t kFixedBytes = 16;
constexpr AvU16 kMaxRepair = 1024;
constexpr size_t kMaxObject = 0x12000;  // a few work buffers, so copies and cuts take several chunks

}  // namespace

void FuzzRepairOnce(const uint8_t* data, size_t size) {
    if (size < kFixedBytes) return;
    ByteReader in(data, size);
    AvU8 classIndex = 0, flags = 0;
    AvU16 virusStart = 0, entry = 0, jump = 0, newHeader = 0, hit = 0, bufferOffset = 0, repairLength = 0;
    in.GetU8(classIndex);
    in.GetU8(flags);
    in.GetU16(virusStart);
    in.GetU16(entry);
    in.GetU16(jump);
    in.GetU16(newHeader);
    in.GetU16(hit);
    in.GetU16(bufferOffset);
    in.GetU16(repairLength);
    repairLength = AvU16(repairLength % (kMaxRepair + 1));
    // The cast loses nothing, as remaining() is below 1024 here.
    if (repairLength > in.remaining()) repairLength = AvU16(in.remaining());
    // The repair data in a block of its own size, so any read past it shows.
    std::vector<AvU8> repair(data + in.pos(), data + in.pos() + repairLength);
    in.Skip(repairLength);
    const size_t objectSize = in.remaining() < kMaxObject ? in.remaining() : kMaxObject;
    const AvU8* object = data + in.pos();

    static const std::string path = FuzzObjectPath("av_repair_fuzz");
    if (!WriteFuzzObject(path, object, objectSize)) return;
    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) return;
    ctx->obj.file = PortOpenForRepair(path.c_str());
    if (ctx->obj.file == AV_NO_FILE) {
        _DllAvTerminate(ctx);
        return;
    }
    ctx->obj.objectSize = AvU32(objectSize);
    ctx->obj.virusStart = virusStart;
    ctx->obj.entryPointPosition = (flags & 0x20) ? -1 : entry;
    ctx->obj.jumpTargetPosition = jump;
    ctx->obj.newHeaderOffset = newHeader;
    ctx->obj.routineFlags = (flags & 0x10) ? kRoutineDisposed : 0;
    ctx->sig.object.objectClass = kClasses[classIndex % (sizeof kClasses / sizeof kClasses[0])];
    ctx->sig.object.bufferOffset = bufferOffset;
    ctx->sig.object.scanPointer = ctx->work + hit % (kWorkBufferSize + 1);
    std::memcpy(ctx->workData, object, objectSize < kHeadSmallFile ? objectSize : kHeadSmallFile);
    // Bits 0-3 of flags land in bits 8-11 and bits 6-7 in bits 0-1: 0x4A gives 0x0A01. Bits 2-3
    // also choose the name below, here index 2, "VBA.Fuzz".
    ctx->virusFlags = AvU16(((flags & 0x0F) << 8) | (flags >> 6));
    ctx->objectStatus = 0x0100;

    VirusRecordSlot* slot = &ctx->sig.main;
    ClearSlot(slot);
    // Selection unmasks in place, so the slot needs this writable copy, which outlives the
    // context.
    slot->repair = repair.empty() ? nullptr : repair.data();
    slot->repairLength = repairLength;
    static const char* const kNames[] = {"Fuzz.Virus", "WinWord.Generic", "VBA.Fuzz",
                                         "This document contains macros!"};
    slot->name = kNames[(flags >> 2) & 3];
    ctx->sig.current = slot;

    const AvU8* first = nullptr;
    const AvI16 count = SelectRepairSection(ctx, &first);
    RunRepairCommands(ctx, count, first);
    // A second selection over the same (now unmasked) data, for the same
    // class (a cut may have changed it), must agree.
    ctx->sig.object.objectClass = kClasses[classIndex % (sizeof kClasses / sizeof kClasses[0])];
    const AvU8* again = nullptr;
    if (SelectRepairSection(ctx, &again) != count || again != first) std::abort();

    const int64_t length = PortGetFileSize(ctx->obj.file);
    // Copies can append and cuts shorten the file, so this must hold even when a step failed
    // midway.
    if (length != int64_t(ctx->obj.objectSize)) std::abort();
    PortCloseFile(ctx->obj.file);
    ctx->obj.file = AV_NO_FILE;
    _DllAvTerminate(ctx);
}

}  // namespace av
