// The totals of a context's scans and the integrity check of a file.
#pragma once

#include <cstdint>

#include "scaneng.h"

struct AvBuffer;

namespace av {

// Totals codes (read with _DllAvGetTotals).
enum : AvU16 {
    kTotBytes = 0,
    kTotFiles = 16,
    kTotFilesInfected = 17,
    kTotFilesErrors = 19,
    kTotFilesClean = 20,
    kTotBoot = 32,
    kTotBootInfected = 33,
    kTotBootErrors = 35,
    kTotBootClean = 36,
    kTotDirectories = 240,
    // Outcome groups by object kind and repair class; add the outcome index.
    kTotFileClass1 = 256,
    kTotFileClass3 = 272,
    kTotFileClass2 = 288,
    kTotBootClass1 = 512,
    kTotBootClass3 = 528,
    kTotBootClass2 = 544,
};

// Outcome index within a group.
enum : AvU16 {
    kOutInfected = 0,
    kOutUntouched = 1,
    kOutDeleted = 2,
    kOutDeleteFailed = 3,
    kOutBackedUp = 4,
    kOutBackupFailed = 5,
    kOutRepaired = 6,
    kOutRepairFailed = 7,  // class 1 groups only
};

// Number of counters a context keeps.
constexpr int kTotalsCount = 80;

// The counter of a code, or null for a code that has no counter. Writes go
// through this too, so no code outside the table is ever written.
AvU32* TotalsCounter(AvBuffer* ctx, AvU16 code);
// Adds n to the counter of a code; a code without a counter is ignored. The
// bytes scanned (kTotBytes) count in 64 bits and read as at most 0xFFFFFFFF.
void CountTotal(AvBuffer* ctx, AvU16 code, uint64_t n = 1);
// The first code of the outcome group of an object kind (boot or file) and
// repair class (1, 2 or 3); 0 when the class has no group.
AvU16 OutcomeGroup(bool boot, int repairClass);

AvU16 ResetTotals(AvBuffer* ctx);
AvU32 GetTotal(AvBuffer* ctx, AvU16 code);
AvU16 NewDrive(AvBuffer* ctx, AvU16 driveType);
// The 32-bit exclusive-or of a file from the handle's position on, with
// progress notifications; 0 when the host stops the check.
AvU32 CheckIntegrity(AvBuffer* ctx, AvFileHandle file);

}  // namespace av
