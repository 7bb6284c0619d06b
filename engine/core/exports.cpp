// The exported entries: each checks its arguments and hands the work to the
// module that owns it.
#include <cstring>

#include "bootscan.h"
#include "bytes.h"
#include "context_ops.h"
#include "datafile.h"
#include "descriptions.h"
#include "filescan.h"
#include "memscan.h"
#include "namelist.h"
#include "notify.h"
#include "port.h"
#include "records.h"
#include "scaneng.h"
#include "snapshots.h"
#include "totals.h"
#include "walks.h"

using namespace av;

extern "C" {

// ---- Contexts and options ---------------------------------------------------------

AvU16 AVAPI _DllAvInitialize(AvBuffer** handle) { return CreateContext(handle); }

// Nothing is checked here because DuplicateContext does its own checks: a null source or a null
// output pointer comes back as AV_ERR_BAD_ARGUMENT.
AvU16 AVAPI _DllAvDupAvBuffer(AvBuffer** duplicate, AvBuffer* source) { return DuplicateContext(duplicate, source); }

// A null duplicate is accepted and gives 0, unlike _DllAvTerminate, which answers a null handle
// with AV_ERR_BAD_ARGUMENT.
AvU16 AVAPI _DllAvFreeDupAvBuffer(AvBuffer* duplicate) { return FreeDuplicateContext(duplicate); }

AvU16 AVAPI _DllAvTerminate(AvBuffer* handle) {
    if (!handle) return AV_ERR_BAD_ARGUMENT;
    return TerminateContext(handle);
}

// SetOptionWords does the checking: a null handle, or null words with a count above zero, gives
// AV_ERR_BAD_ARGUMENT.
AvU16 AVAPI _DllAvSetFlags(AvBuffer* handle, const AvU16* words, AvU16 count) {
    return SetOptionWords(handle, words, count);
}

AvU16 AVAPI _DllAvGetEngineVersions(AvBuffer* handle, AvU16* engineVersion, AvU16* dataVersion, AvU16* engineDate,
                                    AvU16* dataDate) {
    // The outputs are filled all together or not at all: one null pointer leaves the other three
    // untouched. The result is 0 either way, so a host learns only from its variables whether they
    // were written.
    if (!handle || !engineVersion || !dataVersion || !engineDate || !dataDate) return 0;
    *engineVersion = handle->engineVersion;
    *dataVersion = handle->dataVersion;
    *engineDate = handle->engineDate;
    *dataDate = handle->dataDate;
    return 0;
}

AvU16 AVAPI _DllAvGetMemoryUsed(AvBuffer* handle, AvU32* ownBytes, AvU32* globalBytes) {
    // As with the versions, one null output means that neither number is written, and the result
    // is still 0.
    if (!handle || !ownBytes || !globalBytes) return 0;
    *ownBytes = handle->memOwn;
    *globalBytes = handle->memGlobal;
    return 0;
}

AvU8 AVAPI _DllAvGetFullErrorCode(AvBuffer* handle, AvU16* deviceStatus, AvU16* secondWord, AvU8* repairStep) {
    // The repair step comes back twice, as an output and as the result. A result of 0 can
    // therefore mean a null argument as well as a stored step of 0.
    if (!handle || !deviceStatus || !secondWord || !repairStep) return 0;
    *deviceStatus = handle->fullError.deviceStatus;
    *secondWord = handle->fullError.second;
    *repairStep = handle->fullError.repairStep;
    return handle->fullError.repairStep;
}

AvU16 AVAPI _DllAvSetDataFileName(AvBuffer* handle, const char* name) {
    if (!handle || !name) return AV_ERR_BAD_ARGUMENT;
    // The length is tested before the copy, so a refused name leaves the earlier one in force.
    // ABCDEFGHIJ.DAT has 14 characters and is taken; ABCDEFGHIJK.DAT has 15 and is refused.
    if (std::strlen(name) > 14) return AV_ERR_FAILED;
    CopyText(handle->dataFileName, sizeof handle->dataFileName, name);
    return 0;
}

const char* AVAPI _DllAvGetDataFileName(AvBuffer* handle) {
    if (!handle) return nullptr;
    // The name is asked from DataFileName, not read from the field here; a context on which no
    // name was set answers VIRSIG.DAT.
    return DataFileName(handle);
}

// ---- Host interface -------------------------------------------------------------

AvU16 AVAPI _DllAvDllSetWindowHandle(AvBuffer* handle, AvWindow window, const char* dataDirectory) {
    // The host part of the context is tested separately from the handle, because the lines below
    // write through it.
    if (!handle || !handle->dll) return AV_ERR_BAD_ARGUMENT;
    AvDllBuffer* d = handle->dll;
    d->window = window;
    // A null directory leaves both the stored directory and its too-long mark as they were, so a
    // host can change its window alone.
    if (dataDirectory) {
        // A directory that does not fit is not cut (a cut path could name
        // another directory): the data file then cannot be opened.
        d->dataDirectoryTooLong = !CopyText(d->dataDirectory, sizeof d->dataDirectory, dataDirectory);
        // Emptied so that no part of the refused path can serve as a directory. The call still
        // returns 0: 254 characters fit, while 255 set the mark, and the host hears of it only
        // when the data file is needed.
        if (d->dataDirectoryTooLong) d->dataDirectory[0] = 0;
    }
    return 0;
}

AvU16 AVAPI _DllAvDllEnableDisableMessages(AvBuffer* handle, AvU8 on) {
    if (!handle || !handle->dll) return AV_ERR_BAD_ARGUMENT;
    handle->dll->messagesEnabled = on;
    return 0;
}

AvU16 AVAPI _DllAvSetUIBuffer(AvBuffer* handle, void* uiBuffer) {
    if (!handle || !handle->dll) return AV_ERR_BAD_ARGUMENT;
    // Only the pointer is kept. The host's record stays the host's own, and _DllAvGetUIBuffer
    // hands back the same address, so the record has to live as long as anyone may ask for it.
    handle->dll->uiBuffer = uiBuffer;
    return 0;
}

void* AVAPI _DllAvGetUIBuffer(AvBuffer* handle) {
    if (!handle || !handle->dll) return nullptr;
    return handle->dll->uiBuffer;
}

// This getter and the two after it make no copy. The text belongs to the context, so a host that
// needs it later copies it before the engine moves on.
const char* AVAPI _DllAvDllGetFileName(AvBuffer* handle) {
    return handle && handle->dll ? handle->dll->object : nullptr;
}
const char* AVAPI _DllAvDllGetVirusName(AvBuffer* handle) {
    return handle && handle->dll ? handle->dll->virusName : nullptr;
}
const char* AVAPI _DllAvDllGetPathName(AvBuffer* handle) {
    return handle && handle->dll ? handle->dll->pathPart : nullptr;
}
// A missing context or host part gives 0 in this and the next three getters, which cannot be told
// from a stored 0.
AvI16 AVAPI _DllAvDllGetRealDrive(AvBuffer* handle) { return handle && handle->dll ? handle->dll->drive : 0; }
AvI16 AVAPI _DllAvDllGetHead(AvBuffer* handle) { return handle && handle->dll ? handle->dll->head : 0; }
AvI16 AVAPI _DllAvDllGetCylinder(AvBuffer* handle) { return handle && handle->dll ? handle->dll->cylinder : 0; }
AvUPtr AVAPI _DllAvDllGetExtraLParam(AvBuffer* handle) { return handle && handle->dll ? handle->dll->value : 0; }
// A fresh context gives 0; setting 0x8000 in option word 12 through _DllAvSetFlags turns the
// answer to 1.
AvU16 AVAPI _DllAvPrintInDll(AvBuffer* handle) { return ConsoleOutputEnabled(handle) ? 1 : 0; }

// ---- Signature data ----------------------------------------------------------------

AvU16 AVAPI _DllAvLoadData(AvBuffer* handle) {
    if (!handle) return AV_ERR_BAD_ARGUMENT;
    // Scans depend on this step: while the tables are not loaded, ScanFile reports a file as
    // AV_STATUS_SCAN_ERROR without opening it.
    return LoadSignatureData(handle);
}

AvU16 AVAPI _DllAvUnloadData(AvBuffer* handle) {
    if (!handle) return AV_ERR_BAD_ARGUMENT;
    // The early return also skips FreeScanBuffers, so unloading a duplicate changes nothing and
    // still counts as success.
    if (handle->isDuplicate) return 0;  // a duplicate owns no tables
    UnloadSignatureData(handle);
    FreeScanBuffers(handle);
    return 0;
}

AvU16 AVAPI _DllAvGetDatVersion(AvBuffer* handle, void* reserved, AvU16* version, AvU16* secondWord) {
    (void)reserved;
    // Null outputs are an error here, whereas _DllAvGetEngineVersions passes over them with 0. The
    // reserved argument may be null, as it is never read.
    if (!handle || !version || !secondWord) return AV_ERR_BAD_ARGUMENT;
    return GetDataVersion(handle, version, secondWord);
}

// ---- Scans ----------------------------------------------------------------------------

AvU16 AVAPI _DllAvScanFile(AvBuffer* handle, const char* path, AvFileHandle file) {
    // The result is an object status, so a null handle is answered with a status and not with an
    // argument error. Given AV_NO_FILE, ScanFile opens the path itself and closes the file before
    // returning; a null path gives AV_STATUS_OPEN_ERROR.
    if (!handle) return AV_STATUS_SCAN_ERROR;
    return ScanFile(handle, path, file);
}

AvU16 AVAPI _DllAvScanDirectory(AvBuffer* handle, const char* directory) { return ScanDirectory(handle, directory); }

AvU16 AVAPI _DllAvScanDirectoryFirst(AvBuffer* handle, char* pathBuffer) {
    return ScanDirectoryFirst(handle, pathBuffer);
}

AvU16 AVAPI _DllAvScanDirectoryNext(AvBuffer* handle, char* pathBuffer) {
    return ScanDirectoryNext(handle, pathBuffer);
}

AvU16 AVAPI _DllAvCleanFileExcess(AvBuffer* handle, const char* path, AvFileHandle file) {
    return CleanFileExcess(handle, path, file);
}

AvU16 AVAPI _DllAvCleanDirectoryExcess(AvBuffer* handle, char* directory) {
    return CleanDirectoryExcess(handle, directory);
}

AvU16 AVAPI _DllAvScanBoot(AvBuffer* handle, char driveLetter) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. The test is
    // only a lower bound: '@' (64) is refused, 'A' (65) passes, and so does 'a' (97), which
    // ScanBoot then has to judge.
    if (!handle || static_cast<unsigned char>(driveLetter) < 'A') return AV_STATUS_SCAN_ERROR;
    return ScanBoot(handle, driveLetter);
}

AvU16 AVAPI _DllAvDeleteBoot(AvBuffer* handle, char driveLetter, AvU16 head, AvU16 cylinder, AvU16 sector,
                             AvU16 force) {
    return DeleteBoot(handle, driveLetter, head, cylinder, sector, force);
}

AvU16 AVAPI _DllAvScanMemory(AvBuffer* handle) {
    // Memory and sector scans answer a null handle with AV_ERR_BAD_ARGUMENT, while file and boot
    // scans use AV_STATUS_SCAN_ERROR; a host that shares its error handling must expect both.
    if (!handle) return AV_ERR_BAD_ARGUMENT;
    return ScanMemory(handle);
}

AvU16 AVAPI _DllAvScanSectors(AvBuffer* handle, char driveLetter) {
    if (!handle) return AV_ERR_BAD_ARGUMENT;
    return ScanSectors(handle, driveLetter);
}

// ---- Detection --------------------------------------------------------------------------

AvU16 AVAPI _DllAvGetVirusFlags(AvBuffer* handle) { return handle ? handle->virusFlags : 0; }

const char* AVAPI _DllAvGetVirusName(AvBuffer* handle) {
    if (!handle) return nullptr;
    return CurrentVirusName(handle);
}

// This points into the context and is overwritten by the next ScanFile. It holds the path as
// shortened for reports, so a long path may differ from the one the host passed in.
const char* AVAPI _DllAvGetFileName(AvBuffer* handle) { return handle ? handle->obj.fileName : nullptr; }

AvU16 AVAPI _DllAvGetVirusLocation(AvBuffer* handle, char* driveLetter, AvU16* head, AvU16* cylinder,
                                   AvU16* sector) {
    // After a file scan only the drive says anything: a path starting with c: gives 'C', a path
    // without a drive letter gives 0, and head, cylinder and sector are 0.
    if (!handle || !driveLetter || !head || !cylinder || !sector) return 0;
    *driveLetter = handle->locationDrive;
    *head = handle->locationHead;
    *cylinder = handle->locationCylinder;
    *sector = handle->locationSector;
    return 0;
}

// ---- Totals and integrity ----------------------------------------------------------------

AvU16 AVAPI _DllAvResetTotals(AvBuffer* handle) { return handle ? ResetTotals(handle) : 0; }

AvU32 AVAPI _DllAvGetTotals(AvBuffer* handle, AvU16 totalsCode) {
    // The error code travels in the same AvU32 as a count, so a host should check its handle
    // beforehand and not judge by the result.
    if (!handle) return AV_ERR_BAD_ARGUMENT;
    return GetTotal(handle, totalsCode);
}

AvU32 AVAPI _DllAvCheckIntegrity(AvBuffer* handle, AvFileHandle file) {
    if (!handle) return AV_ERR_BAD_ARGUMENT;
    return CheckIntegrity(handle, file);
}

AvU16 AVAPI _DllAvNewDrive(AvBuffer* handle, AvU16 driveType) { return handle ? NewDrive(handle, driveType) : 0; }

// ---- Virus-name list and descriptions -------------------------------------------------------

const char* AVAPI _DllAvFindFirstVirusName(AvBuffer* handle, const char* name, AvU16* exact, AvU16* index,
                                           AvU16* count, AvU16 kindMask) {
    return FindFirstVirusName(handle, name, exact, index, count, kindMask);
}

// Next and previous take nothing but the handle, so the place in the list is remembered on the
// engine's side between calls.
const char* AVAPI _DllAvFindNextVirusName(AvBuffer* handle) { return handle ? FindNextVirusName(handle) : nullptr; }

const char* AVAPI _DllAvFindPrevVirusName(AvBuffer* handle) { return handle ? FindPrevVirusName(handle) : nullptr; }

const char* AVAPI _DllAvGetLocVirusName(AvBuffer* handle, AvU16 position) {
    return handle ? GetLocVirusName(handle, position) : nullptr;
}

const char* AVAPI _DllAvGetSomeVirusNameInfo(AvBuffer* handle, AvU16* size, AvU16* summaryBits) {
    return GetSomeVirusNameInfo(handle, size, summaryBits);
}

AvU16 AVAPI _DllAvGetVirusNameInfo(AvBuffer* handle, AvFileHandle descriptionFile, AvU16* size,
                                   AvU16* infectionFlags, AvU16* infoByte, char* text, void* workBuffer,
                                   AvU16 textLength, AvU32 descriptionSize, AvU16* descriptionVersion) {
    return GetVirusNameInfo(handle, descriptionFile, size, infectionFlags, infoByte, text, workBuffer, textLength,
                            descriptionSize, descriptionVersion);
}

AvU16 AVAPI _DllAvMakeText(AvBuffer* handle, AvFileHandle descriptionFile, AvU16* size, AvU16* infectionFlags,
                           AvU16* infoByte, char* text, void* workBuffer, AvU16 textLength, AvU32 ignored1,
                           AvU32 descriptionSize, AvU16 ignored2, AvU16* descriptionVersion) {
    (void)ignored1;
    (void)ignored2;
    // The argument order differs from _DllAvGetVirusNameInfo: an ignored AvU32 stands where that
    // entry takes descriptionSize, and the real size follows it. Both have the same type, so the
    // compiler would not notice a mix-up.
    return MakeText(handle, descriptionFile, size, infectionFlags, infoByte, text, workBuffer, textLength,
                    descriptionSize, descriptionVersion);
}

// ---- Critical-area snapshots ------------------------------------------------------------------

AvU16 AVAPI _DllAvCreateCriticalAreaFile(AvBuffer* handle) { return CreateCriticalAreaFile(handle); }
AvU16 AVAPI _DllAvPutInCriticalAreaFile(AvBuffer* handle, AvU16 kinds) { return PutInCriticalAreaFile(handle, kinds); }
AvU16 AVAPI _DllAvCheckCriticalAreas(AvBuffer* handle, AvU16 kinds) { return CheckCriticalAreas(handle, kinds); }
AvU16 AVAPI _DllAvRestoreCriticalAreas(AvBuffer* handle, AvU16 kinds) { return RestoreCriticalAreas(handle, kinds); }
AvU16 AVAPI _DllAvCreateCriticalAreaHandle(AvBuffer* handle, AvFileHandle infoFile, AvU16 value) {
    (void)handle;  // the record needs no context
    return CreateCriticalAreaHandle(infoFile, value);
}
AvU16 AVAPI _DllAvPutInCriticalAreaHandle(AvBuffer* handle, AvU16 kinds, AvFileHandle infoFile, AvU16 value,
                                          AvFileHandle dataFile) {
    return PutInCriticalAreaHandle(handle, kinds, infoFile, value, dataFile);
}
// The unused argument stays in the list because dropping it would change the call that hosts make.
AvU16 AVAPI _DllAvCheckCriticalAreasHandle(AvBuffer* handle, AvU16 kinds, AvFileHandle infoFile, AvU16 unused) {
    (void)unused;
    return CheckCriticalAreasHandle(handle, kinds, infoFile);
}
AvU16 AVAPI _DllAvRestoreCriticalAreasHandle(AvBuffer* handle, AvU16 kinds, AvFileHandle infoFile,
                                             AvFileHandle dataFile) {
    return RestoreCriticalAreasHandle(handle, kinds, infoFile, dataFile);
}

}  // extern "C"
