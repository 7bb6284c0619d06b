// What happens to an infected object: the action taken or asked for, the
// back-up, delete or repair preparation, and the object's report and count.
//
// AvObjectStatus (ctx->objectStatus): bits 0-2 the repair class (0 clean,
// 1 repairable, 2 no repair data, 3 not to be repaired); 0x10 repair failed,
// 0x20 delete failed, 0x40 back-up failed; 0x100 repair chosen (and done
// unless 0x10), 0x200 delete chosen (done unless 0x20), 0x400 back-up chosen
// (done unless 0x40); 0x4010 scan error, 0x4020 open error (whole values);
// 0x8000 the host stopped.
//
// AvVirusFlags (ctx->virusFlags): 0x0001 destructive (the record forbids
// repair), 0x0002 cannot be repaired, 0x0008 found in code emulation
// revealed, 0x00F0 location (0x00 file, 0x20 boot sector, 0x30 master boot
// record, 0x40 physical sector, 0x60 partition boot sector, 0x80 memory),
// 0x0F00 kind, 0x1000 kind and object do not fit, 0x2000 not a virus kind.
#pragma once

#include "context.h"

namespace av {

enum : AvU16 {
    kStatusClassMask = 0x0007,
    kStatusRepairFailed = 0x0010,
    kStatusDeleteFailed = 0x0020,
    kStatusBackupFailed = 0x0040,
    kStatusFailures = 0x0070,
    kStatusRepaired = 0x0100,
    kStatusDeleted = 0x0200,
    kStatusBackedUp = 0x0400,
    kStatusDone = 0x0700,
    kStatusErrorBits = 0x4070,
    kStatusStopped = 0x8000,
};

enum : AvU16 {
    kFlagDestructive = 0x0001,
    kFlagCannotRepair = 0x0002,
    kFlagEmulated = 0x0008,
    kFlagLocationMask = 0x00F0,
    kFlagKindMask = 0x0F00,
    kFlagKindMismatch = 0x1000,
    kFlagNotVirus = 0x2000,
};

enum : AvU16 {
    kLocFile = 0x00,
    kLocBoot = 0x20,
    kLocMbr = 0x30,
    kLocPhysical = 0x40,
    kLocPartition = 0x60,
    kLocMemory = 0x80,
};

// Sets the location, kind and repair bits of the current detection and
// returns the action to take (option word 11, or a remembered answer for a
// virus found in memory again). The repair entries must have been chosen
// (SelectRepairSection) before.
AvU16 ChooseAction(AvBuffer* ctx);

// After a counting detection: tells the host, takes or asks the action,
// backs up, deletes, or prepares a repair. 1 when the object is to be
// repaired now (the caller runs the repair interpreter), else 0.
AvU16 HandleInfectedObject(AvBuffer* ctx);

// After an object's scan: sends the object notifications by the report
// mode, handles a failed repair, counts the object.
void ReportObjectResult(AvBuffer* ctx);
// The report at the end of an object's scan: ReportObjectResult, unless
// the object's last detection was reported already when it was found
// (EngineOptions 0x10), so that no detection is reported or counted twice.
void ReportObjectClosing(AvBuffer* ctx);

// A counting hit under EngineOptions 0x10 (act on every hit at once), for
// file objects: a file whose detections are dropped gets nothing; otherwise
// the repair entries are chosen and the detection handled. A hit whose
// action repairs or deletes ends the match (kEnd: the object's scan runs
// the repair, reports it and rescans it, see TakeHit); a hit left as it is
// is reported and counted at once and matching goes on (kGoOn); kStop when
// the host stopped.
enum class EveryHit { kGoOn, kEnd, kStop };
EveryHit ActOnEveryHit(AvBuffer* ctx);

// The object's scan acting on the hit that ended its match: chooses the
// repair entries (*count and *first, as SelectRepairSection) and handles
// the detection, or takes what ActOnEveryHit already did for that hit.
// 1 when the repair is to run now.
AvU16 TakeHit(AvBuffer* ctx, AvI16* count, const AvU8** first);

// Deletes the current file object: overwritten with zeros and removed.
// True when the file is gone.
bool DeleteFileObject(AvBuffer* ctx);

// The memory area of the object being reported (0 conventional, 1 high,
// 3 extended), for memory objects.
void SetReportedMemoryArea(AvBuffer* ctx, int area);

}  // namespace av
