// The repair interpreter: entry sizes, position codes, section selection,
// copy/cut/decode commands with their checks, failure statuses with the
// exact bytes they leave, and round trips from synthetic infections back to
// the clean file.
#include "repair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bytes.h"
#include "context.h"
#include "port.h"
#include "records.h"
#include "scaneng.h"
#include "sigformat.h"
#include "test_support.h"

namespace av {
namespace {

using Bytes = std::vector<AvU8>;

// ---- Building repair data ---------------------------------------------------

struct Pos {
    AvU8 base;
    AvU16 v;
};
Pos Start(AvU16 v) { return {0, v}; }
Pos StartMinus(AvU16 v) { return {1, v}; }
Pos Abs(AvU16 v) { return {2, v}; }
Pos EndMinus(AvU16 v) { return {3, v}; }
Pos Head(AvU16 v) { return {4, v}; }
Pos Imm(AvU16 v) { return {6, v}; }
Pos Scratch(AvU16 v) { return {8, v}; }
Pos Hit(AvU16 v) { return {12, v}; }
Pos HitMinus(AvU16 v) { return {13, v}; }

void Put(Bytes& out, Pos p) {
    out.push_back(p.base);
    out.push_back(AvU8(p.v >> 8));  // the value is stored high byte first
    out.push_back(AvU8(p.v));
}

enum : AvU8 { kCom = 1, kExe = 2, kProgram = 3, kDoc = 4, kFloppy = 5, kHard = 6, kBoot = 7, kMem = 0x10 };
enum : AvU8 {
    kCopy = 0, kCut = 1, kWord = 2, kRestore = 3, kCsIp = 4, kSsSp = 5, kIpCsCut = 6,
    kXorByte = 16, kXorWord = 17, kAddByte = 18, kAddWord = 19, kSubByte = 20, kSubWord = 21,
    kRorByte = 22, kRorWord = 23, kRolByte = 24, kRolWord = 25, kNop = 64,
};

Bytes File(AvU8 kind, AvU8 type, Pos a, Pos b, AvU16 length) {
    Bytes e{kind, type};
    Put(e, a);
    Put(e, b);
    e.push_back(AvU8(length));
    e.push_back(AvU8(length >> 8));
    return e;
}
Bytes Routine(AvU8 kind, AvU16 n) { return {AvU8(kind | 0x40), AvU8(n), AvU8(n >> 8)}; }
Bytes NoRepair(AvU8 kind) { return {AvU8(kind | 0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
Bytes Boot(AvU8 kind, AvU8 type, Pos a) {
    Bytes e{kind, type};
    Put(e, a);
    return e;
}
Bytes Memory(AvU8 type, Pos a, Pos b) {
    Bytes e{kMem, type};
    Put(e, a);
    Put(e, b);
    return e;
}
// A document entry; the data is stored masked as the data file keeps it.
Bytes Doc(AvU8 type, const std::string& text, int lengthByte = -1) {
    Bytes e{kDoc, type, AvU8(lengthByte < 0 ? text.size() : size_t(lengthByte))};
    for (char c : text) e.push_back(AvU8(AvU8(c) ^ sigfmt::kNameMask));
    return e;
}
Bytes RepairData(std::initializer_list<Bytes> entries, int count = -1) {
    Bytes d{AvU8(count < 0 ? entries.size() : size_t(count))};
    for (const Bytes& e : entries) d.insert(d.end(), e.begin(), e.end());
    return d;
}

Bytes Pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = AvU8((i * 7 + size_t(seed) * 13 + (i >> 8)) & 0xFF);
    return b;
}

// ---- The fixture: a context, an object file and a record slot -------------

constexpr AvU16 kChosen = 0x0100;          // status before a repair: repair chosen
constexpr AvU16 kFailed = kChosen | 0x10;  // ... and failed

class Repair : public ::testing::Test {
protected:
    AvBuffer* ctx = nullptr;
    std::filesystem::path dir;
    std::string path;

    void SetUp() override {
        ASSERT_EQ(_DllAvInitialize(&ctx), 0);
        dir = avtest::FreshTempDir("av_repair");
        path = (dir / "OBJECT.COM").string();
    }
    void TearDown() override {
        CloseObject();
        _DllAvTerminate(ctx);
        std::filesystem::remove_all(dir);
    }

    // Writes the object, opens it for repair and sets the object fields as
    // the file scan leaves them: the head in the work buffer, the hit at
    // VirusStart inside it.
    void Object(const Bytes& bytes, AvU16 cls = kClassComLike, AvI32 virusStart = 0) {
        CloseObject();
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ctx->obj.file = PortOpenForRepair(path.c_str());
        ASSERT_NE(ctx->obj.file, AV_NO_FILE);
        ctx->obj.objectSize = AvU32(bytes.size());
        ctx->obj.readPosition = 0;
        ctx->obj.cachedPosition = -1;
        ctx->obj.virusStart = virusStart;
        ctx->sig.object.objectClass = cls;
        ctx->sig.object.bufferOffset = 0;
        std::memset(ctx->work, 0, kWorkBufferSize);
        std::memcpy(ctx->workData, bytes.data(), std::min<size_t>(bytes.size(), kHeadSmallFile));
        ctx->sig.object.scanPointer = ctx->workData + virusStart;
        ctx->objectStatus = kChosen;
        ctx->fullError.repairStep = 0;
    }
    void CloseObject() {
        if (ctx && ctx->obj.file != AV_NO_FILE) PortCloseFile(ctx->obj.file);
        if (ctx) ctx->obj.file = AV_NO_FILE;
    }
    Bytes FileBytes() const {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The current detection: repair data in the main slot's own buffer.
    VirusRecordSlot* Record(const Bytes& data, const char* name = "Test.Virus") {
        VirusRecordSlot* slot = &ctx->sig.main;
        ClearSlot(slot);
        if (!data.empty()) std::memcpy(slot->buffer, data.data(), data.size());
        slot->repair = data.empty() ? nullptr : slot->buffer;
        slot->repairLength = AvU16(data.size());
        CopyText(slot->refName, sizeof slot->refName, name);
        slot->name = slot->refName;
        ctx->sig.current = slot;
        return slot;
    }

    // Selection and interpretation, as the file scan runs them.
    AvI16 RunRepair(const Bytes& data) {
        Record(data);
        const AvU8* first = nullptr;
        const AvI16 n = SelectRepairSection(ctx, &first);
        RunRepairCommands(ctx, n, first);
        return n;
    }
    int Resolve(Pos p, AvI32* out) {
        Bytes code;
        Put(code, p);
        return ResolvePosition(ctx, out, code.data());
    }
};

// ---- Entry sizes --------------------------------------------------------------

TEST(RepairEntrySize, EachLayoutAndCutShortEntries) {
    struct Case {
        Bytes entry;
        AvU32 available;
        AvU32 size;
    } cases[] = {
        {{0x41, 1, 0}, 3, 3},            // routine entry
        {{0x41, 1, 0}, 2, 0},            // cut short
        {{0x50, 1, 0}, 3, 3},            // a memory routine entry is a routine entry
        {{0x10, 0}, 8, 8},               // memory entry: 8 bytes
        {{0x10, 0}, 7, 0},
        {{kFloppy, 2}, 5, 5},            // boot, type below 16
        {{kBoot, 15}, 5, 5},
        {{kHard, 16}, 10, 10},           // boot, decode type: the file layout
        {{kBoot, 31}, 9, 0},
        {{kFloppy}, 1, 0},               // boot without its type byte
        {{kDoc, 3, 2}, 5, 5},            // document: 3 + n
        {{kDoc, 3, 5}, 7, 0},            // data runs past the end
        {{kDoc, 3}, 2, 0},               // no length byte
        {{kDoc | 0x80, 0, 0}, 3, 3},     // cannot-repair mark of a document
        {{kCom, 0}, 10, 10},             // file kinds
        {{kExe | 0x80, 0}, 10, 10},
        {{kProgram, 0}, 9, 0},
        {{kCom}, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes e = c.entry;
        e.resize(16, 0);
        EXPECT_EQ(RepairEntrySize(e.data(), c.available), c.size) << "kind " << int(c.entry[0]);
    }
    EXPECT_EQ(RepairEntrySize(nullptr, 10), 0u);
}

// ---- Position codes -------------------------------------------------------------

TEST_F(Repair, PositionCodesOfAFileObject) {
    Object(Pattern(1000, 1), kClassComLike, 600);
    ctx->obj.entryPointPosition = 100;
    ctx->obj.jumpTargetPosition = 300;
    ctx->obj.newHeaderOffset = 0x80;
    struct Case {
        AvU8 base;
        AvU16 v;
        bool valid;
        AvI32 value;
    } cases[] = {
        {0, 10, true, 610},     {0, 399, true, 999},    {0, 400, false, 0},   // VirusStart + v
        {1, 600, true, 0},      {1, 601, false, 0},                           // VirusStart - v
        {2, 999, true, 999},    {2, 1000, false, 0},                          // absolute
        {3, 1, true, 999},      {3, 0, false, 0},       {3, 1000, true, 0},   {3, 1001, false, 0},
        {4, 0xFFFF, true, 65535},                                             // head data: no range test
        {5, 0, false, 0},       {9, 0, false, 0},       {18, 0, false, 0},    {255, 0, false, 0},
        {6, 0xFFFF, true, 65535},
        {7, 0, true, 0},        {7, 1, true, 65535},    {7, 0x8000, true, 0x8000},
        {8, 600, true, 600},
        {10, 899, true, 999},   {10, 900, false, 0},    {11, 100, true, 0},   {11, 101, false, 0},
        {12, 5, true, 5},       {13, 1, true, -1},      {13, 0xFFFF, true, -65535},
        {14, 699, true, 999},   {14, 700, false, 0},    {15, 300, true, 0},   {15, 301, false, 0},
        {16, 871, true, 999},   {16, 872, false, 0},    {17, 0x80, true, 0},  {17, 0x81, false, 0},
    };
    for (const Case& c : cases) {
        AvI32 out = 12345;
        EXPECT_EQ(Resolve({c.base, c.v}, &out), c.valid ? 1 : 0) << "base " << int(c.base) << " v " << c.v;
        if (c.valid) {
            EXPECT_EQ(out, c.value) << "base " << int(c.base) << " v " << c.v;
        }
    }
}

TEST_F(Repair, PositionCodesOutsideFilesAndUnknownReferences) {
    Object(Pattern(1000, 1), 33, 600);
    AvI32 out = 0;
    // Boot objects have no range test.
    EXPECT_EQ(Resolve(Abs(5000), &out), 1);
    EXPECT_EQ(out, 5000);
    EXPECT_EQ(Resolve(EndMinus(0), &out), 1);
    EXPECT_EQ(out, 1000);
    // An entry point, jump target or new header that is not known gives no
    // position, for any object.
    ctx->obj.entryPointPosition = -1;
    ctx->obj.jumpTargetPosition = -1;
    ctx->obj.newHeaderOffset = 0;
    for (AvU8 base : {10, 11, 14, 15, 16, 17}) EXPECT_EQ(Resolve({base, 0}, &out), 0) << int(base);
    ctx->sig.object.objectClass = kClassComLike;
    for (AvU8 base : {10, 14, 16}) EXPECT_EQ(Resolve({base, 0}, &out), 0) << int(base);
}

// ---- Section selection ----------------------------------------------------------

TEST_F(Repair, SectionSelectionByObjectClass) {
    const Bytes files = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0), File(kCom, kNop, Abs(0), Abs(0), 1),
                                File(kExe, kNop, Abs(0), Abs(0), 2), File(kProgram, kNop, Abs(0), Abs(0), 3)});
    const Bytes sectors = RepairData({Boot(kFloppy, 2, Imm(0)), Boot(kHard, 3, Imm(0)), Boot(kBoot, 4, Imm(0)),
                                  Memory(0, Imm(0), Imm(0))});
    const Bytes routines = RepairData({Routine(kCom, 7), File(kCom, kNop, Abs(0), Abs(0), 0), Routine(kCom, 9)});
    const Bytes noRepair = RepairData({File(kExe, kNop, Abs(0), Abs(0), 0), NoRepair(kCom), File(kCom, 0, Abs(0), Abs(0), 0)});
    const Bytes cutShort = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0)}, 2);
    const Bytes endsEarly = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0), File(kExe, kNop, Abs(0), Abs(0), 0)}, 3);
    Bytes highBits = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0)});
    highBits[0] |= 0x40;  // not part of the count
    const Bytes docPastEnd = RepairData({Doc(3, "AutoOpen", 20)});
    const Bytes docPastEndLater = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0), Doc(3, "AutoOpen", 20)});
    struct Case {
        const char* what;
        const Bytes* data;
        AvU16 cls;
        AvI16 result;
        int first;  // offset of the section's first entry in the data, -1 none
        AvU8 fitting;
        AvU16 routine;
    } cases[] = {
        {"COM", &files, kClassComLike, 2, 1, 2, 0},
        {"EXE: starts at the first fitting entry", &files, kClassExe, 2, 21, 2, 0},
        {"document", &files, kClassDocument, 1, 31, 1, 0},
        {"plain file", &files, kClassFile, 0, -1, 0, 0},
        {"device driver", &files, kClassDevice, 0, -1, 0, 0},
        {"file piece", &files, kClassFilePiece, 0, -1, 0, 0},
        {"CD boot image", &sectors, 36, 0, -1, 0, 0},
        {"physical sector", &sectors, kClassPhysicalSector, 0, -1, 0, 0},
        {"diskette boot", &sectors, 33, 1, 1, 1, 0},
        {"master boot record", &sectors, 34, 2, 6, 2, 0},
        {"partition boot", &sectors, 35, 2, 6, 2, 0},
        {"memory", &sectors, kClassMemory, 1, 16, 1, 0},
        {"routine entries count", &routines, kClassComLike, 3, 1, 3, 9},
        {"no fitting routine", &routines, kClassExe, 0, -1, 0, 0},
        {"cannot repair", &noRepair, kClassComLike, -1, -1, 255, 0},
        {"cannot repair, other kind", &noRepair, kClassExe, 1, 1, 1, 0},
        {"count past the data", &cutShort, kClassComLike, 0, -1, 0, 0},
        {"section ends before the missing entry", &endsEarly, kClassComLike, 1, 1, 1, 0},
        {"count bits 6-7 ignored", &highBits, kClassComLike, 1, 1, 1, 0},
        {"document data past the end", &docPastEnd, kClassDocument, 0, -1, 0, 0},
        {"walk reaches a cut entry", &docPastEndLater, kClassExe, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx->sig.object.objectClass = c.cls;
        VirusRecordSlot* slot = Record(*c.data);
        slot->repairRoutine = 77;  // cleared by the selection
        slot->fittingSections = 77;
        const AvU8* first = reinterpret_cast<const AvU8*>(1);
        EXPECT_EQ(SelectRepairSection(ctx, &first), c.result);
        EXPECT_EQ(first, c.first < 0 ? nullptr : slot->buffer + c.first);
        EXPECT_EQ(slot->fittingSections, c.fitting);
        EXPECT_EQ(slot->repairRoutine, c.routine);
    }
}

TEST_F(Repair, SectionSelectionWithoutRepairData) {
    ctx->sig.object.objectClass = kClassComLike;
    const AvU8* first = nullptr;
    VirusRecordSlot* slot = Record({});
    EXPECT_EQ(SelectRepairSection(ctx, &first), 0);
    slot = Record({0});  // length 1: cannot be repaired, whatever the object
    EXPECT_EQ(SelectRepairSection(ctx, &first), -1);
    EXPECT_EQ(slot->fittingSections, 255);
    slot->repair = nullptr;  // a length without data
    slot->repairLength = 5;
    EXPECT_EQ(SelectRepairSection(ctx, &first), 0);
    ctx->sig.current = nullptr;
    EXPECT_EQ(SelectRepairSection(ctx, &first), 0);
    EXPECT_EQ(first, nullptr);
}

TEST_F(Repair, DocumentEntriesAreUnmaskedInPlaceOnce) {
    const Bytes data = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0), Doc(3, "AutoOpen"), Doc(5, "x")});
    VirusRecordSlot* slot = Record(data);
    for (AvU16 cls : {kClassDocument, kClassDocument, kClassComLike}) {
        ctx->sig.object.objectClass = cls;
        const AvU8* first = nullptr;
        SelectRepairSection(ctx, &first);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot->buffer + 14), 8), "AutoOpen");
        EXPECT_EQ(slot->buffer[25], 'x');
        EXPECT_EQ(slot->buffer[0] & kRepairCountMask, 3);
    }
    ctx->sig.object.objectClass = kClassDocument;
    const AvU8* first = nullptr;
    EXPECT_EQ(SelectRepairSection(ctx, &first), 2);
    EXPECT_EQ(first, slot->buffer + 11);
    EXPECT_EQ(RepairDataEnd(ctx, first), slot->buffer + data.size());
}

TEST_F(Repair, BuiltInSectionsOfGenericMacroDetections) {
    struct Case {
        const char* name;
        AvU16 flags;
        AvI16 result;
        AvU8 type;  // of the built-in entry; 0 = none chosen
    } cases[] = {
        {"This document contains macros!", 0x0A03, 1, 3},
        {"WinWord.Generic", 0x0201, 1, 3},
        {"VBA.Anything", 0x0802, 1, 5},
        {"VBA", 0x0B00, 1, 5},
        {"WinWord.Generic", 0x0103, -1, 0},   // kind 1: the record's own data (length 1)
        {"WinWord.GenericX", 0x0A03, -1, 0},
        {"vba.lower", 0x0A03, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->sig.object.objectClass = kClassDocument;
        ctx->virusFlags = c.flags;
        const AvU8 none[] = {0};
        VirusRecordSlot* slot = Record(Bytes(none, none + 1), c.name);
        const AvU8* first = nullptr;
        EXPECT_EQ(SelectRepairSection(ctx, &first), c.result);
        if (c.type) {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first[0], 0);
            EXPECT_EQ(first[1], c.type);
            EXPECT_EQ(first[2], 0);
            EXPECT_EQ(RepairDataEnd(ctx, first), first + 3);
            EXPECT_EQ(slot->fittingSections, 1);
            EXPECT_EQ(ctx->virusFlags, c.flags & ~3);
        } else {
            EXPECT_EQ(ctx->virusFlags, c.flags);
        }
    }
}

// ---- The interpreter's statuses ----------------------------------------------------

TEST_F(Repair, StatusWithoutCommands) {
    Object(Pattern(100, 2));
    ctx->fullError.repairStep = 77;
    RunRepairCommands(ctx, 0, nullptr);
    EXPECT_EQ(ctx->objectStatus, kChosen | 2);
    EXPECT_EQ(ctx->fullError.repairStep, 77);
    ctx->objectStatus = kChosen;
    RunRepairCommands(ctx, -1, nullptr);
    EXPECT_EQ(ctx->objectStatus, kChosen | 3);
    EXPECT_EQ(ctx->fullError.repairStep, 77);
    EXPECT_EQ(FileBytes(), Pattern(100, 2));
}

TEST_F(Repair, SpecialRepairRoutineThatDeclines) {
    // No per-virus routine accepts yet: a named one returns 0.
    const Bytes data = RepairData({Routine(kCom, 5), File(kCom, kCopy, Abs(0), Abs(1), 1)});
    for (bool disposed : {false, true}) {
        SCOPED_TRACE(disposed);
        Object(Pattern(100, 2));
        ctx->obj.routineFlags = disposed ? kRoutineDisposed : 0;
        ctx->objectStatus = kChosen | 0x200;
        EXPECT_EQ(RunRepair(data), 2);
        EXPECT_EQ(ctx->obj.routineOutcome, 4);
        EXPECT_EQ(ctx->fullError.repairStep, 20);
        EXPECT_EQ(ctx->objectStatus, disposed ? 0 : kChosen | 0x200 | 0x10);
        EXPECT_EQ(FileBytes(), Pattern(100, 2));
    }
}

TEST_F(Repair, RoutineEntryIsCountedButSkipped) {
    // Routine number 0 names no routine: the entry only counts as a step.
    const Bytes clean = Pattern(100, 3);
    Object(clean);
    EXPECT_EQ(RunRepair(RepairData({Routine(kCom, 0), File(kCom, kCopy, Abs(0), Abs(10), 2)})), 2);
    EXPECT_EQ(ctx->objectStatus, kChosen);
    EXPECT_EQ(ctx->fullError.repairStep, 2);
    Bytes want = clean;
    want[10] = clean[0];
    want[11] = clean[1];
    EXPECT_EQ(FileBytes(), want);
}

// ---- Cut -----------------------------------------------------------------------------

TEST_F(Repair, CutRangesAndTheExeLengthFields) {
    auto exe = [](size_t n, const char* magic) {
        Bytes b = Pattern(n, 4);
        b[0] = AvU8(magic[0]);
        b[1] = AvU8(magic[1]);
        b[200] = 'M';  // so the head after a cut of 0..199 is an EXE head too
        b[201] = 'Z';
        return b;
    };
    auto without = [](const Bytes& b, size_t first, size_t end) {
        Bytes r(b.begin(), b.begin() + long(first));
        r.insert(r.end(), b.begin() + long(end), b.end());
        return r;
    };
    auto lengthFields = [](Bytes b, AvU16 lastPage, AvU16 pages) {
        WriteU16LE(b.data() + 2, lastPage);
        WriteU16LE(b.data() + 4, pages);
        return b;
    };
    const Bytes mz = exe(1200, "MZ");
    const Bytes zm = exe(1200, "ZM");
    const Bytes com = Pattern(1200, 4);
    const Bytes big = Pattern(40000, 5);
    struct Case {
        const char* what;
        const Bytes* file;
        AvU8 base;
        AvI32 first, last;
        bool ok;
        Bytes want;
        AvU16 cls;
    } cases[] = {
        {"whole file", &mz, 2, 0, 1199, false, mz, kClassComLike},
        {"from 0 leaves the length fields", &mz, 2, 0, 199, true, without(mz, 0, 200), kClassExe},
        {"MZ from 1000: 488 and 2", &mz, 2, 1000, 1199, true, lengthFields(without(mz, 1000, 1200), 488, 2), kClassExe},
        {"ZM from 1000", &zm, 2, 1000, 1199, true, lengthFields(without(zm, 1000, 1200), 488, 2), kClassExe},
        {"middle of an EXE", &mz, 2, 100, 199, true, lengthFields(without(mz, 100, 200), 76, 3), kClassExe},
        {"COM keeps its bytes", &com, 2, 1000, 1199, true, without(com, 1000, 1200), kClassComLike},
        {"hit base adds VirusStart to first", &com, 12, 0, 1199, true, without(com, 1000, 1200), kClassComLike},
        {"hit base, backwards", &com, 13, -10, 1199, true, without(com, 990, 1200), kClassComLike},
        {"first past last + 1", &com, 2, 100, 50, false, com, kClassComLike},
        {"last past the end", &com, 2, 100, 1200, false, com, kClassComLike},
        {"first at the end", &com, 2, 1200, 1200, false, com, kClassComLike},
        {"negative first", &com, 2, -1, 10, false, com, kClassComLike},
        {"tail of several chunks", &big, 2, 10, 19, true, without(big, 10, 20), kClassComLike},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object(*c.file, kClassComLike, 1000);
        EXPECT_EQ(CutObjectBytes(ctx, c.base, c.first, c.last), c.ok ? 1 : 0);
        EXPECT_EQ(FileBytes(), c.want);
        EXPECT_EQ(ctx->obj.objectSize, c.want.size());
        EXPECT_EQ(ctx->sig.object.objectClass, c.cls);
    }
}

// ---- Copy ----------------------------------------------------------------------------

TEST_F(Repair, CopyDestinationsSourcesAndAdjustment) {
    Bytes clean = Pattern(1000, 6);
    const AvU8 words[] = {0x34, 0x12, 0x78, 0x56};
    std::copy(words, words + 4, clean.begin() + 10);
    auto with = [&](size_t at, Bytes bytes) {
        Bytes r = clean;
        if (r.size() < at + bytes.size()) r.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), r.begin() + long(at));
        return r;
    };
    struct Case {
        const char* what;
        AvU8 base;
        AvI32 source, destination;
        AvU32 count;
        AvU16 adjustment;
        bool ok;
        Bytes want;
    } cases[] = {
        {"append at ObjectSize", 2, 0, 1000, 4, 0, true, with(1000, {clean[0], clean[1], clean[2], clean[3]})},
        {"one past ObjectSize", 2, 0, 1001, 4, 0, false, clean},
        {"negative destination", 2, 0, -1, 4, 0, false, clean},
        {"source past the end", 2, 998, 0, 4, 0, false, clean},
        {"negative source", 2, -1, 0, 4, 0, false, clean},
        {"overlap: the whole chunk is read first", 2, 0, 2, 8, 0, true,
         with(2, Bytes(clean.begin(), clean.begin() + 8))},
        {"word minus 0x10", 2, 10, 20, 2, 0x10, true, with(20, {0x24, 0x12})},
        {"4 bytes: the second word is adjusted", 2, 10, 20, 4, 0x10, true, with(20, {0x34, 0x12, 0x68, 0x56})},
        {"adjustment wraps", 2, 10, 20, 2, 0x1235, true, with(20, {0xFF, 0xFF})},
        {"scratch up to its end", 8, 500, 0, 12, 0, true, with(0, Bytes(12, 0xA5))},
        {"scratch past its end", 8, 501, 0, 12, 0, false, clean},
        {"hit forwards", 12, 4, 0, 3, 0, true, with(0, {clean[104], clean[105], clean[106]})},
        {"hit backwards into the look-behind", 13, -356, 0, 3, 0, true, with(0, {0, 0, 0})},
        {"hit before the work buffer", 13, -357, 0, 3, 0, false, clean},
        {"hit past the work buffer", 12, 0x4200 - 356 - 2, 0, 3, 0, false, clean},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object(clean, kClassComLike, 100);
        std::memset(ctx->repairScratch, 0xA5, sizeof ctx->repairScratch);
        EXPECT_EQ(CopyObjectBytes(ctx, c.base, c.source, c.destination, c.count, c.adjustment), c.ok ? 1 : 0);
        EXPECT_EQ(FileBytes(), c.want);
        EXPECT_EQ(ctx->obj.objectSize, c.want.size());
    }
}

TEST_F(Repair, CopyOfSeveralChunksGrowsTheObject) {
    const Bytes clean = Pattern(0x6000, 7);
    Object(clean);
    ASSERT_EQ(CopyObjectBytes(ctx, 2, 0, 0x6000, 0x5000, 0), 1);
    Bytes want = clean;
    want.insert(want.end(), clean.begin(), clean.begin() + 0x5000);
    EXPECT_EQ(FileBytes(), want);
    EXPECT_EQ(ctx->obj.objectSize, 0xB000u);
}

TEST_F(Repair, CopyCommandsOfTheEdgeCases) {
    Bytes clean = Pattern(200, 8);
    clean[10] = 0x34;
    clean[11] = 0x12;
    struct Case {
        const char* what;
        Bytes data;
        AvU16 status;
        AvU8 step;
        size_t at;  // where the expected bytes are
        Bytes bytes;
        size_t size;
    } cases[] = {
        {"type 2 subtracts the length", RepairData({File(kCom, kWord, Abs(10), Imm(40), 0x10)}), kChosen, 1, 40, {0x24, 0x12}, 200},
        {"copy to ObjectSize appends", RepairData({File(kCom, kCopy, Abs(10), Imm(200), 2)}), kChosen, 1, 200, {0x34, 0x12}, 202},
        {"copy one past fails", RepairData({File(kCom, kCopy, Abs(10), Imm(201), 2)}), kFailed, 1, 10, {0x34, 0x12}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object(clean);
        RunRepair(c.data);
        EXPECT_EQ(ctx->objectStatus, c.status);
        EXPECT_EQ(ctx->fullError.repairStep, c.step);
        const Bytes got = FileBytes();
        ASSERT_EQ(got.size(), c.size);
        EXPECT_EQ(Bytes(got.begin() + long(c.at), got.begin() + long(c.at + c.bytes.size())), c.bytes);
    }
}

}  // namespace
}  // namespace av
