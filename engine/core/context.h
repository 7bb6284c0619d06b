// The engine context (AvBuffer) and its host-interface record (AvDllBuffer).
//
// One context per engine handle holds the options, the loaded signature
// tables, the object being scanned, the current detection, the totals and
// every working buffer. Each activity keeps its fields in its own group
// record below. The record is a plain record: a duplicate starts as a byte
// copy of its origin and then replaces every pointer it must not share (see
// DetachDuplicate in context.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaneng.h"
#include "bootstate.h"
#include "emu_state.h"
#include "emu32_state.h"
#include "object.h"
#include "routines_state.h"
#include "totals.h"
#include "undo.h"
#include "../analysis/docs/document_context.h"

namespace av {

class LowLevelDriver;
struct DocumentState;

// Figures the engine reports for its own records. They are the sizes of the
// records as the interface documents them, not sizeof of our C++ types (which
// differ between 32-bit and 64-bit builds).
constexpr AvU32 kContextSize = 13243;
constexpr AvU32 kDllBufferSize = 1320;
constexpr AvU32 kWorkBufferSize = 0x4200;
constexpr AvU32 kWorkLookBehind = 256;   // look-behind before the data area
constexpr AvU16 kWorkDataSize = 0x4000;  // bytes of the data area
constexpr AvU32 kDirMemoSize = 256;      // each of the two report directory memories
constexpr AvU32 kPathStackLevelSize = 512;
constexpr AvU32 kFindRecordSize = 272;   // smallest find-record slot (without its 4-byte link)
constexpr AvU32 kDateTimeAreaMin = 8;    // two 32-bit values

constexpr AvU16 kEngineVersion = 2216;
constexpr AvU16 kEngineDate = 9601;  // DOS date of 1 December 1998

// Object classes (ObjectClass).
enum : AvU16 {
    kClassMemory = 1,
    kClassFile = 16,
    kClassComLike = 17,
    kClassExe = 18,
    kClassDevice = 20,
    kClassDocument = 25,
    kClassBootFirst = 33,
    kClassBootLast = 36,
    kClassFilePiece = 40,
    kClassPhysicalSector = 48,
};

// EngineOptions (option word 12) bits.
enum : AvU16 {
    kEngRecurse = 0x0001,
    kEngCallerOwnsHandle = 0x0002,
    kEngNoEffect8 = 0x0008,
    kEngActOnEveryHit = 0x0010,
    kEngDeleteAllMacros = 0x0020,
    kEngReportMacros = 0x0040,
    kEngDoubleBytePaths = 0x0800,
    kEngConsole = 0x8000,
};

// A large table: either virtual memory (pointer) or a global-heap block
// (handle), counted in the context's memory figures.
struct MemoryBlock {
    intptr_t globalHandle = -1;  // -1 when not on the global heap
    void* pointer = nullptr;     // null when not in virtual memory
    AvU32 size = 0;
};

// Host-interface record: the notification window and the payload of the
// notification being sent. The texts are fixed fields; every copy into them
// is bounded.
struct AvDllBuffer {
    AvWindow window = 0;     // 0 = none
    char virusName[255];     // codes 6, 12, 18
    char object[255];        // directory, file path, object path or name part
    char pathPart[512];      // directory part of the object (codes 12, 18)
    char dataDirectory[255]; // at most 254 characters; ".\" at creation
    bool dataDirectoryTooLong;  // a host named a directory that does not fit
    AvI16 drive;             // code 13
    AvI16 head;
    AvI16 cylinder;
    void* uiBuffer;          // the host's UIBuffer
    AvUPtr value;            // value of the current notification
    AvU8 messagesEnabled;    // code 20 is sent only when 1
    LowLevelDriver* driver;  // null when there is no low-level driver
};

// Option values taken from the option words (AvFlags).
struct Options {
    AvU16 words[AV_FLAG_WORDS];  // the words as last applied
    AvU16 scanType;              // word 0, low 2 bits; 2 = thorough
    AvU16 objectCategories;      // word 1 (0 = by object)
    AvU16 exclusionMask;         // from word 2
    AvU16 scanningMode;          // word 3
    bool heuristicsOn;           // word 3 bit 1
    bool macroDetectionOn;       // word 12 bit 0x40 of the same array
    AvU8 dateTimeSize;           // word 6 low byte
    AvU16 findRecordWord;        // word 7 (0 disables the step walk)
    AvU8 depthLimit;             // word 8 low byte
    AvU8 memoryOptions;          // word 9 low byte
    AvU8 maxRescans;             // word 10 low byte
    AvU8 preCure;                // word 11 low byte (AvAction)
    AvU16 engineOptions;         // word 12
    bool engineBit8;             // word 12 bit 8
    bool engineBit10;            // word 12 bit 0x10
    AvU8 answerMemoCapacity;     // word 13 low byte
    AvU8 reportMode;             // word 14 low byte
    AvU8 flag15;                 // word 15 low byte
    AvU8 postCure;               // word 16 low byte
    AvU16 keepMask;              // word 17
    AvU16 dropMask;              // word 18
};

// Buffers that exist between the data load and the unload (and in every
// duplicate). The sizes recorded here are the sizes actually allocated; the
// walks and memos never use more, whatever the option words say later.
struct ScanBuffers {
    AvU8* dateTimeArea;
    AvU32 dateTimeSize;
    char* dirMemoScanned;  // directory part last sent with code 12
    char* dirMemoResult;   // directory part last sent with code 18
    AvU8* answerMemo;      // entries of {u16 record, u16 answer}
    AvU16 answerMemoCapacity;
    AvU16 answerMemoCount;
    AvU8* walkRecords;     // depth x slot size
    AvU32 walkSlotSize;    // find record size + 4
    AvU16 walkDepth;
    char* pathStack;       // depth x 512 bytes
    AvU16 pathStackDepth;
};

// The step-wise directory walk between _DllAvScanDirectoryFirst and the
// Next call that ends it. The levels themselves live in the walk records.
struct StepWalkState {
    bool popPending;   // the next step pops a level
    bool firstEntry;   // the popped level is opened for the first time
    AvU16 levels;      // levels in use
    AvU16 entryKind;   // the current entry: 0 none, 1 file, 2 directory
};

// FullErrorCode: where the last transfer or repair stopped.
struct FullErrorCode {
    AvU16 deviceStatus;  // last sector or CD transfer: 0 ok, >= 0x100 failed
    AvU16 second;        // set only by the document layer
    AvU8 repairStep;     // 1-based repair entry, 9 unknown command, 20 routine, 0xFE failed write-back
};

// Open directory searches of this context, referred to from find records by
// a small number (find records keep a 32-bit link on every build).
constexpr int kMaxOpenSearches = 300;


}  // namespace av

#include "signatures.h"
#include "namelist_state.h"

struct AvBuffer {
    AvU8 repairScratch[512];  // RepairScratch: always the first field

    // Versions.
    AvU16 engineVersion;
    AvU16 engineDate;
    AvU16 dataDate;
    AvU16 dataVersion;

    // Load state.
    char dataFileName[15];  // empty means "VIRSIG.DAT"

    // Host interface.
    av::AvDllBuffer* dll;

    // Work buffer: 256 bytes of look-behind, then 0x4000 bytes of data.
    AvU8* work;
    AvU8* workData;
    AvU16 workDataSize;

    av::Options opt;

    // Memory figures.
    AvU32 memOwn;     // the context, its buffers and virtual-memory blocks
    AvU32 memGlobal;  // memory blocks on the global heap

    // Detection.
    AvU16 objectStatus;  // AvObjectStatus
    AvU16 virusFlags;    // AvVirusFlags
    // A pass that only confirms a repair: detections in it are noted in
    // confirmFound and neither announced, acted on, reported nor counted.
    bool confirmingRepair;
    bool confirmFound;
    av::FullErrorCode fullError;
    // Where the current detection sits (_DllAvGetVirusLocation).
    char locationDrive;
    AvU16 locationHead;
    AvU16 locationCylinder;
    AvU16 locationSector;

    av::ScanBuffers scan;
    av::StepWalkState stepWalk;

    // Totals of the scans (read by code with _DllAvGetTotals). The bytes
    // scanned are kept in 64 bits; their counter holds the value saturated
    // to 32 bits.
    AvU32 totals[av::kTotalsCount];
    uint64_t bytesScanned;

    // Signature tables, records, matcher and pending detection.
    av::SignatureState sig;

    // The virus-name list: where the list calls stand.
    av::NameListState nameListState;

    // The object being scanned.
    av::ObjectState obj;
    // What the running repair overwrote, to put the object back when it fails.
    av::UndoRecord undo;

    // Boot, memory and sector scans: sector places, the last boot scan's
    // drive, the window of a memory or sector scan.
    av::BootState boot;

    // The emulated DOS machine: registers, page table, DOS areas, low memory.
    av::EmulatorState emu;
    // The 32-bit entry emulator's registers and image bounds, the unpackers'
    // input buffer and code table.
    av::Emu32State emu32;

    // The per-virus routines' state of the current object.
    av::RoutineState routines;

    av::DocumentState* document;
    // The document scan between calls and its page cache.
    av::DocumentContext documents;

    // Directory searches opened through the port layer.
    void* searches[av::kMaxOpenSearches];

    // Test hook: the date the data-age check takes as today (year * 16 +
    // month); 0 means the real date.
    AvU16 todayOverride;

    // True for a context made by _DllAvDupAvBuffer.
    bool isDuplicate;
};
