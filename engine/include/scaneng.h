/*
 * scaneng.h - the exported interface of the scanning engine SCANENG.
 *
 * The engine offers its whole service through 58 functions exported at
 * ordinals 2 to 67 (1, 19, 20, 46, 48, 49, 58, 59 and 64 are empty). Hosts
 * load the library at run time and bind every function by its ordinal; the
 * list SCANENG_EXPORTS below is the one table of ordinals, names and
 * signatures, from which hosts generate their binders.
 *
 * Rules every export shares:
 *  - The first argument is the engine handle (AvBuffer*), except for the two
 *    creating calls, which take the address of the host's handle variable.
 *  - Most calls return a 16-bit status: 0 success, or one of the AV_ERR_
 *    codes below. Getters return what they get; scans return the object's
 *    status word (AvObjectStatus).
 *  - Texts handed back point into the handle and stay valid until the next
 *    call or notification on the same handle. The host never frees them.
 *  - A handle is used by one call at a time. While a call runs, the engine
 *    sends the host's window AV_NOTIFY_MESSAGE (2024) with a notification
 *    code in wParam and the handle in lParam; the window procedure's result
 *    is the answer. Inside that handler the host may call the getters of the
 *    same handle.
 *
 * Calling order on one handle: _DllAvInitialize; _DllAvDllSetWindowHandle;
 * _DllAvSetFlags; optionally _DllAvDllEnableDisableMessages; _DllAvLoadData;
 * optionally _DllAvSetUIBuffer; scans; _DllAvUnloadData; _DllAvTerminate.
 * Duplicates (_DllAvDupAvBuffer) are made after the origin's load and freed
 * with _DllAvFreeDupAvBuffer before the origin unloads or terminates.
 *
 * Widths: every value that carries a window, a file handle or a pointer is
 * pointer-sized (AvWindow, AvFileHandle, AvUPtr), so the same header serves
 * 32-bit and 64-bit hosts; on 32-bit Windows these are 32 bits wide.
 */
#ifndef SCANENG_H
#define SCANENG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t AvU8;
typedef uint16_t AvU16;
typedef int16_t AvI16;
typedef uint32_t AvU32;
typedef int32_t AvI32;
typedef uintptr_t AvUPtr;

/* The engine handle: an opaque context record. */
typedef struct AvBuffer AvBuffer;

/* A window handle (HWND on Windows), 0 for none. */
typedef AvUPtr AvWindow;

/* A system file handle (HANDLE on Windows); AV_NO_FILE (-1) for none. */
typedef intptr_t AvFileHandle;
#define AV_NO_FILE ((AvFileHandle)-1)

#if defined(_WIN32)
#define AVAPI __cdecl
#else
#define AVAPI
#endif

/* Status codes. */
#define AV_OK 0
#define AV_ERR_NO_MEMORY 10        /* AvErrNoMemory */
#define AV_ERR_DATA_OPEN 11        /* AvErrDataOpen */
#define AV_ERR_NO_DESCRIPTION 12   /* AvErrNoDescription; also "sector cannot be read" */
#define AV_ERR_SECTOR_WRITE 13     /* _DllAvDeleteBoot: the sector cannot be written */
#define AV_ERR_BAD_DATA 20         /* AvErrBadData */
#define AV_ERR_BAD_ARGUMENT 60     /* AvErrBadArgument */
#define AV_ERR_NO_BOOT_SIGNATURE 61 /* AvErrNoBootSignature */
#define AV_ERR_ACTIVE_PARTITION 62 /* AvErrActivePartition */
#define AV_WALK_DONE 256           /* AvWalkDone */
#define AV_CLEAN_FAILED 0x1000     /* cleaning a file's slack failed */
#define AV_STATUS_SCAN_ERROR 0x4010 /* AvStatusScanError */
#define AV_STATUS_OPEN_ERROR 0x4020 /* AvStatusOpenError */
#define AV_STATUS_STOPPED 0x8000   /* AvStatusStopped (a bit) */
#define AV_ERR_FAILED 0xFFFF       /* AvErrFailed (-1 as a 16-bit word) */

/* The notification message and its codes (wParam). */
#define AV_NOTIFY_MESSAGE 2024 /* AvNotifyMessage, WM_USER + 1000 */
#define AV_REPLY_NONE 0xEEEE   /* AvReplyNone: the host did not handle the code */

enum AvNotifyCode {
    AvNotifyLoadProgress = 1,
    AvNotifyMemoryProgress = 2,
    AvNotifyScanDirectory = 3,
    AvNotifyScanFile = 4,
    AvNotifyAskAction = 5,
    AvNotifyVirusFound = 6,
    AvNotifyIntegrityProgress = 7,
    AvNotifyDataOutdated = 8,
    AvNotifyCleanError = 9,
    AvNotifyCleanDirectory = 10,
    AvNotifyCleanFile = 11,
    AvNotifyObjectScanned = 12,
    AvNotifySectorProgress = 13,
    AvNotifyBackupFile = 14,
    AvNotifyHandlingError = 15,
    AvNotifyDumpSector = 16,
    AvNotifyAskCriticalDir = 17,
    AvNotifyObjectResult = 18,
    AvNotifyFileError = 19,
    AvNotifyIdle = 20
};

/* AvAction: the action bits of option word 11 and of the answer to
 * AvNotifyAskAction. */
#define AV_ACTION_LEAVE 0
#define AV_ACTION_REPAIR 1
#define AV_ACTION_DELETE 2
#define AV_ACTION_BACKUP 4
#define AV_ACTION_ASK 255
#define AV_ACTION_STOP 0x8000

/* Number of option words the engine knows (AvFlags) and how many hosts pass. */
#define AV_FLAG_WORDS 19
#define AV_HOST_FLAG_WORDS 17

/* Drive type codes. */
#define AV_DRIVE_REMOVABLE 64
#define AV_DRIVE_FIXED 80
#define AV_DRIVE_REMOTE 96
#define AV_DRIVE_CDROM 112
#define AV_DRIVE_RAMDISK 128
#define AV_DRIVE_OTHER 144

/*
 * UIBuffer: a record owned by the host and registered with
 * _DllAvSetUIBuffer. The engine keeps only the pointer and reads only the
 * first field, the callback it calls with an object's result (code 12) when
 * no window is set: callback(handle, 12, result code, 0, 0).
 */
typedef int(AVAPI *AvUIBufferCallback)(AvBuffer *handle, AvU16 code, AvU16 result, AvU16 zero1,
                                       AvU16 zero2);

/*
 * X(ordinal, return type, name, parameter list): every export in one table.
 * Results marked "nothing meaningful" in the documentation return 0.
 */
#define SCANENG_EXPORTS(X)                                                                         \
    /* Creates a handle; stores it at *handle. 0, 10, 60 (null address), -1. */                   \
    X(2, AvU16, _DllAvInitialize, (AvBuffer * *handle))                                            \
    /* Duplicates a loaded handle; shares its signature data read-only. */                        \
    X(3, AvU16, _DllAvDupAvBuffer, (AvBuffer * *duplicate, AvBuffer * source))                     \
    X(4, AvU16, _DllAvFreeDupAvBuffer, (AvBuffer * duplicate))                                     \
    /* Applies count option words in order; 60 for more than 19 (all 19 applied). */              \
    X(5, AvU16, _DllAvSetFlags, (AvBuffer * handle, const AvU16 *words, AvU16 count))             \
    X(6, AvU16, _DllAvSetUIBuffer, (AvBuffer * handle, void *uiBuffer))                            \
    X(7, void *, _DllAvGetUIBuffer, (AvBuffer * handle))                                           \
    X(8, AvU16, _DllAvLoadData, (AvBuffer * handle))                                               \
    X(9, AvU16, _DllAvGetDatVersion,                                                               \
      (AvBuffer * handle, void *reserved, AvU16 *version, AvU16 *secondWord))                      \
    X(11, AvU16, _DllAvGetMemoryUsed, (AvBuffer * handle, AvU32 * ownBytes, AvU32 * globalBytes))  \
    X(12, AvU16, _DllAvScanFile, (AvBuffer * handle, const char *path, AvFileHandle file))        \
    X(13, AvU16, _DllAvScanDirectory, (AvBuffer * handle, const char *directory))                 \
    X(14, AvU16, _DllAvScanDirectoryFirst, (AvBuffer * handle, char *pathBuffer))                 \
    X(15, AvU16, _DllAvScanDirectoryNext, (AvBuffer * handle, char *pathBuffer))                  \
    X(16, AvU16, _DllAvCleanFileExcess, (AvBuffer * handle, const char *path, AvFileHandle file)) \
    X(17, AvU16, _DllAvCleanDirectoryExcess, (AvBuffer * handle, char *directory))                \
    X(18, AvU16, _DllAvScanBoot, (AvBuffer * handle, char driveLetter))                           \
    X(21, AvU16, _DllAvDeleteBoot,                                                                 \
      (AvBuffer * handle, char driveLetter, AvU16 head, AvU16 cylinder, AvU16 sector,              \
       AvU16 force))                                                                               \
    X(22, AvU16, _DllAvGetVirusFlags, (AvBuffer * handle))                                         \
    X(23, const char *, _DllAvGetVirusName, (AvBuffer * handle))                                   \
    X(24, const char *, _DllAvGetFileName, (AvBuffer * handle))                                    \
    X(25, AvU16, _DllAvGetVirusLocation,                                                           \
      (AvBuffer * handle, char *driveLetter, AvU16 *head, AvU16 *cylinder, AvU16 *sector))         \
    X(26, AvU16, _DllAvUnloadData, (AvBuffer * handle))                                            \
    X(27, AvU16, _DllAvTerminate, (AvBuffer * handle))                                             \
    X(28, AvU16, _DllAvScanMemory, (AvBuffer * handle))                                            \
    X(29, AvU16, _DllAvScanSectors, (AvBuffer * handle, char driveLetter))                        \
    X(30, const char *, _DllAvFindFirstVirusName,                                                  \
      (AvBuffer * handle, const char *name, AvU16 *exact, AvU16 *index, AvU16 *count,              \
       AvU16 kindMask))                                                                            \
    X(31, const char *, _DllAvFindNextVirusName, (AvBuffer * handle))                              \
    X(32, const char *, _DllAvFindPrevVirusName, (AvBuffer * handle))                              \
    X(33, AvU16, _DllAvGetVirusNameInfo,                                                           \
      (AvBuffer * handle, AvFileHandle descriptionFile, AvU16 *size, AvU16 *infectionFlags,        \
       AvU16 *infoByte, char *text, void *workBuffer, AvU16 textLength, AvU32 descriptionSize,     \
       AvU16 *descriptionVersion))                                                                 \
    X(34, const char *, _DllAvGetSomeVirusNameInfo,                                                \
      (AvBuffer * handle, AvU16 * size, AvU16 * summaryBits))                                      \
    X(10, AvU16, _DllAvGetEngineVersions,                                                          \
      (AvBuffer * handle, AvU16 * engineVersion, AvU16 * dataVersion, AvU16 * engineDate,          \
       AvU16 * dataDate))                                                                          \
    X(35, const char *, _DllAvGetLocVirusName, (AvBuffer * handle, AvU16 position))                \
    X(36, AvU16, _DllAvResetTotals, (AvBuffer * handle))                                           \
    X(37, AvU32, _DllAvGetTotals, (AvBuffer * handle, AvU16 totalsCode))                           \
    X(38, AvU32, _DllAvCheckIntegrity, (AvBuffer * handle, AvFileHandle file))                    \
    X(39, AvU16, _DllAvDllSetWindowHandle,                                                         \
      (AvBuffer * handle, AvWindow window, const char *dataDirectory))                             \
    X(57, AvU16, _DllAvDllEnableDisableMessages, (AvBuffer * handle, AvU8 on))                     \
    X(40, const char *, _DllAvDllGetFileName, (AvBuffer * handle))                                 \
    X(54, AvU8, _DllAvGetFullErrorCode,                                                            \
      (AvBuffer * handle, AvU16 * deviceStatus, AvU16 * secondWord, AvU8 * repairStep))           \
    X(41, const char *, _DllAvDllGetVirusName, (AvBuffer * handle))                                \
    X(42, const char *, _DllAvDllGetPathName, (AvBuffer * handle))                                 \
    X(43, AvI16, _DllAvDllGetRealDrive, (AvBuffer * handle))                                       \
    X(44, AvI16, _DllAvDllGetHead, (AvBuffer * handle))                                            \
    X(45, AvI16, _DllAvDllGetCylinder, (AvBuffer * handle))                                        \
    X(55, AvUPtr, _DllAvDllGetExtraLParam, (AvBuffer * handle))                                    \
    X(47, AvU16, _DllAvNewDrive, (AvBuffer * handle, AvU16 driveType))                             \
    X(50, AvU16, _DllAvCreateCriticalAreaFile, (AvBuffer * handle))                                \
    X(51, AvU16, _DllAvPutInCriticalAreaFile, (AvBuffer * handle, AvU16 kinds))                    \
    X(53, AvU16, _DllAvCheckCriticalAreas, (AvBuffer * handle, AvU16 kinds))                       \
    X(52, AvU16, _DllAvRestoreCriticalAreas, (AvBuffer * handle, AvU16 kinds))                     \
    X(60, AvU16, _DllAvCreateCriticalAreaHandle,                                                   \
      (AvBuffer * handle, AvFileHandle infoFile, AvU16 value))                                     \
    X(61, AvU16, _DllAvPutInCriticalAreaHandle,                                                    \
      (AvBuffer * handle, AvU16 kinds, AvFileHandle infoFile, AvU16 value, AvFileHandle dataFile)) \
    X(63, AvU16, _DllAvCheckCriticalAreasHandle,                                                   \
      (AvBuffer * handle, AvU16 kinds, AvFileHandle infoFile, AvU16 unused))                       \
    X(62, AvU16, _DllAvRestoreCriticalAreasHandle,                                                 \
      (AvBuffer * handle, AvU16 kinds, AvFileHandle infoFile, AvFileHandle dataFile))              \
    X(56, AvU16, _DllAvPrintInDll, (AvBuffer * handle))                                            \
    X(65, AvU16, _DllAvMakeText,                                                                   \
      (AvBuffer * handle, AvFileHandle descriptionFile, AvU16 *size, AvU16 *infectionFlags,        \
       AvU16 *infoByte, char *text, void *workBuffer, AvU16 textLength, AvU32 ignored1,            \
       AvU32 descriptionSize, AvU16 ignored2, AvU16 *descriptionVersion))                          \
    X(66, AvU16, _DllAvSetDataFileName, (AvBuffer * handle, const char *name))                    \
    X(67, const char *, _DllAvGetDataFileName, (AvBuffer * handle))

/*
 * The table above lists the exports in the order in which every host binds
 * them (2-9, 11-18, 21-34, 10, 35-39, 57, 40, 54, 41-45, 55, 47, 50, 51, 53,
 * 52, 60, 61, 63, 62, 56, 65-67); binding stops at the first ordinal the
 * library lacks.
 */

#define SCANENG_DECLARE_EXPORT(ordinal, ret, name, params) ret AVAPI name params;
#define SCANENG_DECLARE_POINTER_TYPE(ordinal, ret, name, params) typedef ret(AVAPI *AvFn##name) params;

SCANENG_EXPORTS(SCANENG_DECLARE_POINTER_TYPE)

#if defined(SCANENG_BUILDING) || !defined(_WIN32)
/* The engine itself, and native hosts that link it directly. */
SCANENG_EXPORTS(SCANENG_DECLARE_EXPORT)
#endif

#define SCANENG_EXPORT_COUNT 58

#ifdef __cplusplus
}
#endif

#endif /* SCANENG_H */
