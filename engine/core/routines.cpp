// The routine table and its call.
#include "routines.h"

#include <array>

#include "routines_internal.h"
#include "seams.h"

namespace av {
namespace {

// Maps a routine number to a function and calls it, and resets the state that routines keep
// between calls. The table is built at compile time from a sparse list, with this do-nothing
// routine in the gaps, so a call needs only a range check. The reset functions clear different
// parts of the context, and the caller picks the one that fits what is starting. Unlike
// RunSpecialRoutine, they do not check the context for null.
AvU16 NullRoutine(AvBuffer*) { return 0; }

// Pairs a table index with its function. Two indexes may share a function, as 10 and 16 do.
struct Slot {
    AvU16 index;
    rt::Routine routine;
};

// Every slot that holds a routine of its own; the others hold NullRoutine.
constexpr Slot kSlots[] = {
    {3, rt::DetectLoopKey},
    {4, rt::ScratchKeyBackwards},
    {5, rt::RestoreFromSector6},
    {6, rt::RestoreIndexXor},
    {7, rt::RestoreDisketteParts},
    {8, rt::RequestExtraPass},
    {9, rt::DeleteDriverFiles},
    {10, rt::NeedsClusters},
    {11, rt::DetectEntryPatterns},
    {12, rt::SearchDecryptorKey},
    {13, rt::DisableBeforeHit},
    {14, rt::ScratchFromDecryptor},
    {15, rt::RemoveNeSegment},
    {16, rt::NeedsClusters},
    {17, rt::ScratchRotated},
    {18, rt::NeedsClustersOnly},
    {19, rt::RestoreFortyBytes},
    {20, rt::DecryptTail},
    {21, rt::CleanMacroSheet},
    {22, rt::LocateByIndexedWord},
    {23, rt::RestoreLinearMinus128},
    {24, rt::DetectBootLoader},
    {25, rt::ScratchGrowingKey},
    {26, rt::ZeroPeBlocks},
    {27, rt::RequestSingleStep},
    {28, rt::RebuildJump},
    {29, rt::UndoCompanion},
    {30, rt::CutCountedPrefix},
    {31, rt::LocateByClusterWord},
    {32, rt::LocateByMedia},
    {33, rt::RestoreSwappedNibbles},
    {34, rt::RemovePeSection},
    {35, rt::CutScriptBlock},
    {38, rt::RestoreIntoCopy},
    {39, rt::ScratchFromTrap},
    {41, rt::ScratchKeyWord},
    {42, rt::RestoreKeyedNext1},
    {44, rt::LocateByRotatedRoot},
    {45, rt::RestoreKeyedNext2},
    {46, rt::LocateByFatSize},
    {48, rt::DetectBehindHit},
    {50, rt::RequestLongerRun},
    {51, rt::RequestLongRun},
    {52, rt::ArmEmulationTrap},
    {53, rt::CountDocumentCalls},
    {54, rt::LocateTwoWordsByFatSize},
    {55, rt::NoteDocumentPlace},
    {58, rt::ScratchRotatedWords},
    {59, rt::ScratchTwoKeys},
    {60, rt::RequireLongRunMark},
    {67, rt::RestoreChainedXor},
    {84, rt::RestoreXor2E},
    {107, rt::LocateByteByFatSize},
    {108, rt::RestoreFromPartitionEnds},
    {116, rt::LocateAfterRoot},
    {118, rt::RestoreInverted},
    {120, rt::AskCleanImage},
    {121, rt::LocateByDiskType},
    {125, rt::AskCleanImage},
    {126, rt::RestoreJumpTarget},
    {127, rt::LocateBeforeData},
    {129, rt::RestoreRotatingKey},
    {133, rt::LocateByTotalSectors},
    {134, rt::LocateFromPartitionWords},
    {139, rt::RestoreFirst2000},
    {141, rt::DecryptDiskWordKey},
    {153, rt::ScratchHitKey},
    {157, rt::ScratchCountdown},
    {159, rt::ScratchChainedWords},
    {178, rt::DecryptDiskPlainKey},
    {180, rt::ScratchTwoPieces},
    {181, rt::LocateByFlagByte},
    {182, rt::RestoreSeventySeven},
    {183, rt::RestoreTenBlocks},
    {184, rt::LocateByRotatedRootWord},
    {188, rt::RestorePeEntryByHit},
    {189, rt::RemoveNeSegmentFirst},
    {191, rt::RequestUnpacker1},
    {192, rt::RequestUnpacker2},
    {193, rt::RequestUnpacker3},
    {194, rt::RestorePeEntryAndRemove},
    {195, rt::CombinePart1},
    {196, rt::CombinePart2},
    {197, rt::CombinePart3},
    {198, rt::RestoreMbrFromCluster},
    {200, rt::AcceptInSecondPass},
};

// Evaluated by the compiler, so an index of 201 or more in the list stops the build. An index
// listed twice would compile, and the later entry would win.
constexpr std::array<rt::Routine, kSpecialRoutineCount> BuildTable() {
    std::array<rt::Routine, kSpecialRoutineCount> t{};
    // Must run before the list is applied: the new array holds null pointers, and
    // RunSpecialRoutine calls an entry without testing it.
    for (auto& r : t) r = NullRoutine;
    for (const Slot& s : kSlots) t[s.index] = s.routine;
    return t;
}

constexpr std::array<rt::Routine, kSpecialRoutineCount> kSpecialRoutineTable = BuildTable();

}  // namespace

AvU16 RunSpecialRoutine(AvBuffer* ctx, AvU16 n) {
    // The number is unsigned, so one bound is enough: 200 is the last that is called, 201 gives 0.
    if (!ctx || n >= kSpecialRoutineCount) return 0;
    return kSpecialRoutineTable[n](ctx);
}

// Leaves the multipart fields alone; code that needs those cleared too calls ResetRoutineObject.
void ResetRoutineMark(AvBuffer* ctx) {
    RoutineState& r = ctx->routines;
    r.mark = 0;
    r.documentCalls = 0;
    r.secondPass = false;
}

void ResetMultipartState(AvBuffer* ctx) {
    ctx->routines.multipartRecord = 0;
    ctx->routines.multipartParts = 0;
}

// The flag word lives in the object part of the context, so neither of the two calls covers it.
void ResetRoutineObject(AvBuffer* ctx) {
    ResetRoutineMark(ctx);
    ResetMultipartState(ctx);
    ctx->obj.routineFlags = 0;
}

// The flag stays until it is set again or ResetRoutineMark clears it, so turn it on after the
// reset, not before.
void SetRoutineSecondPass(AvBuffer* ctx, bool on) { ctx->routines.secondPass = on; }

}  // namespace av
