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
    // Selects the reference point that v is measured from. In the pairs 0/1 and 12/13 the even
    // code adds v and the odd one subtracts it. The codes without a helper below, such as 10, 14
    // and 16, are written as plain {base, v} pairs in the tests.
    AvU8 base;
    AvU16 v;
};
// VirusStart plus v. Start and Hit name the same place through different fields: Start goes by the
// file position in obj.virusStart, Hit by the pointer sig.object.scanPointer into the work buffer.
Pos Start(AvU16 v) { return {0, v}; }
Pos StartMinus(AvU16 v) { return {1, v}; }
Pos Abs(AvU16 v) { return {2, v}; }
// Counts back from the object's size, so EndMinus(1) is the last byte and EndMinus(0) is one past
// it, which a file object refuses as a position.
Pos EndMinus(AvU16 v) { return {3, v}; }
Pos Head(AvU16 v) { return {4, v}; }
// The value is v itself with no range test. That makes it the way to name a destination at the
// object's size, which Abs would refuse.
Pos Imm(AvU16 v) { return {6, v}; }
Pos Scratch(AvU16 v) { return {8, v}; }
Pos Hit(AvU16 v) { return {12, v}; }
Pos HitMinus(AvU16 v) { return {13, v}; }

// Appends the three-byte form of a position: Imm(0x1255) becomes 06 12 55. The length at the end
// of a file entry has the opposite byte order, so the two must not share a helper.
void Put(Bytes& out, Pos p) {
    out.push_back(p.base);
    out.push_back(AvU8(p.v >> 8));  // the value is stored high byte first
    out.push_back(AvU8(p.v));
}

// The object kind in an entry's first byte; Routine adds 0x40 to it and NoRepair adds 0x80.
// kProgram fits COM, EXE and document objects alike, and both kHard and kBoot fit a master boot
// record and a partition boot sector.
enum : AvU8 { kCom = 1, kExe = 2, kProgram = 3, kDoc = 4, kFloppy = 5, kHard = 6, kBoot = 7, kMem = 0x10 };
// Command types. 0 to 6 change the file, 16 to 25 decode into the scratch, and 64 does nothing but
// still counts as a step. In a decode type bit 0 selects word mode and the bits under 0x0E select
// the operation, so 21 is 16 + 4 + 1: subtract, by words.
enum : AvU8 {
    kCopy = 0, kCut = 1, kWord = 2, kRestore = 3, kCsIp = 4, kSsSp = 5, kIpCsCut = 6,
    kXorByte = 16, kXorWord = 17, kAddByte = 18, kAddWord = 19, kSubByte = 20, kSubWord = 21,
    kRorByte = 22, kRorWord = 23, kRolByte = 24, kRolWord = 25, kNop = 64,
};

// Builds the ten-byte layout: kind, type, two three-byte positions and a length stored low byte
// first. What the length means depends on the type: a byte count for kCopy and kRestore, but the
// amount to subtract for kWord, kCsIp, kSsSp and kIpCsCut.
Bytes File(AvU8 kind, AvU8 type, Pos a, Pos b, AvU16 length) {
    Bytes e{kind, type};
    Put(e, a);
    Put(e, b);
    e.push_back(AvU8(length));
    e.push_back(AvU8(length >> 8));
    return e;
}
// Three bytes: the marked kind, then the routine number low byte first. Number 0 names no routine.
Bytes Routine(AvU8 kind, AvU16 n) { return {AvU8(kind | 0x40), AvU8(n), AvU8(n >> 8)}; }
// Uses the ten-byte file layout, so it suits file kinds; the mark of a document takes three bytes.
Bytes NoRepair(AvU8 kind) { return {AvU8(kind | 0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
// The five-byte layout, valid for types below 16. A boot entry with a decode type needs the
// ten-byte file layout instead.
Bytes Boot(AvU8 kind, AvU8 type, Pos a) {
    Bytes e{kind, type};
    Put(e, a);
    return e;
}
// Eight bytes: kind, type and two positions, with no length field.
Bytes Memory(AvU8 type, Pos a, Pos b) {
    Bytes e{kMem, type};
    Put(e, a);
    Put(e, b);
    return e;
}
// A document entry; the data is stored masked as the data file keeps it.
Bytes Doc(AvU8 type, const std::string& text, int lengthByte = -1) {
    // By default the length byte is the real text size. Passing lengthByte makes it disagree: 20
    // with "AutoOpen" claims 20 bytes where 8 follow, so the entry runs past the end of the data.
    Bytes e{kDoc, type, AvU8(lengthByte < 0 ? text.size() : size_t(lengthByte))};
    for (char c : text) e.push_back(AvU8(AvU8(c) ^ sigfmt::kNameMask));
    return e;
}
// Puts the count byte in front, so the first entry sits at offset 1. A count argument overrides
// the real number of entries to build data that claims more than it holds.
Bytes RepairData(std::initializer_list<Bytes> entries, int count = -1) {
    Bytes d{AvU8(count < 0 ? entries.size() : size_t(count))};
    for (const Bytes& e : entries) d.insert(d.end(), e.begin(), e.end());
    return d;
}

// The i >> 8 term makes successive 256-byte pages differ. Without it the bytes would repeat every
// 256 positions, and a read or write misplaced by such a distance would go unnoticed. With seed 1,
// byte 0 is 13 and byte 256 is 14.
Bytes Pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = AvU8((i * 7 + size_t(seed) * 13 + (i >> 8)) & 0xFF);
    return b;
}

// ---- The fixture: a context, an object file and a record slot -------------

constexpr AvU16 kChosen = 0x0100;          // status before a repair: repair chosen
constexpr AvU16 kFailed = kChosen | 0x10;  // ... and failed

// Gives each test its own context and temporary directory. A test that touches the file calls
// Object first, then either RunRepair, which stores the record, selects and interprets, or Record
// followed by a direct call. Object refills the work buffer and resets the status, so changes to
// those belong after it.
class Repair : public ::testing::Test {
protected:
    // Created in SetUp and released in TearDown. It stays null until initialisation has succeeded,
    // which is why CloseObject tests it.
    AvBuffer* ctx = nullptr;
    std::filesystem::path dir;
    std::string path;

    void SetUp() override {
        ASSERT_EQ(_DllAvInitialize(&ctx), 0);
        dir = avtest::FreshTempDir("av_repair");
        path = (dir / "OBJECT.COM").string();
    }
    // The order matters: closing needs the live context, and an open file can keep the directory
    // from being removed on Windows.
    void TearDown() override {
        CloseObject();
        _DllAvTerminate(ctx);
        std::filesystem::remove_all(dir);
    }

    // Writes the object, opens it for repair and sets the object fields as
    // the file scan leaves them: the head in the work buffer, the hit at
    // VirusStart inside it.
    void Object(const Bytes& bytes, AvU16 cls = kClassComLike, AvI32 virusStart = 0) {
        // Tests call Object once per case in a loop and reuse one path, so the handle of the
        // previous case has to go before the file is rewritten.
        CloseObject();
        {
            // The inner scope destroys the stream, which flushes and closes it, before the port
            // layer opens the same path below.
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
        // Clears the look-behind area in front of workData too. The copy test expects zeros from
        // there, and bytes left by an earlier case could hide a wrong read.
        std::memset(ctx->work, 0, kWorkBufferSize);
        // Copies at most kHeadSmallFile bytes. Past that limit the work buffer stays zero,
        // although the file itself holds all of the bytes.
        std::memcpy(ctx->workData, bytes.data(), std::min<size_t>(bytes.size(), kHeadSmallFile));
        // Matches virusStart because bufferOffset is 0: with virusStart 316, Start(0x10) and
        // Hit(0x10) both reach file offset 332, one through the file and the other through the
        // buffer.
        ctx->sig.object.scanPointer = ctx->workData + virusStart;
        // Each case starts from "repair chosen" with step 0, so the status and step checked
        // afterwards come from that case alone.
        ctx->objectStatus = kChosen;
        ctx->fullError.repairStep = 0;
    }
    // Storing AV_NO_FILE makes a second call do nothing; Object, TearDown and a test body can all
    // reach it for the same object.
    void CloseObject() {
        if (ctx && ctx->obj.file != AV_NO_FILE) PortCloseFile(ctx->obj.file);
        if (ctx) ctx->obj.file = AV_NO_FILE;
    }
    // Reads the file through a stream of its own, so the tests compare what reached the file
    // rather than what the context believes it holds.
    Bytes FileBytes() const {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The current detection: repair data in the main slot's own buffer.
    VirusRecordSlot* Record(const Bytes& data, const char* name = "Test.Virus") {
        // The data is copied into the slot's own buffer because the selection unmasks document
        // entries in place; the caller's table stays as it was. The data must fit that buffer,
        // since no size is checked here.
        VirusRecordSlot* slot = &ctx->sig.main;
        ClearSlot(slot);
        if (!data.empty()) std::memcpy(slot->buffer, data.data(), data.size());
        // Empty data leaves a null pointer and length 0, the state of a record without repair
        // data. That differs from one byte of data, which means the object cannot be repaired.
        slot->repair = data.empty() ? nullptr : slot->buffer;
        slot->repairLength = AvU16(data.size());
        CopyText(slot->refName, sizeof slot->refName, name);
        slot->name = slot->refName;
        // Both the selection and the bounds check of the command walk work from the current slot,
        // so it must be set before either runs.
        ctx->sig.current = slot;
        return slot;
    }

    // Selection and interpretation, as the file scan runs them.
    AvI16 RunRepair(const Bytes& data) {
        // Returns what the selection returned, not whether the repair worked; that is in
        // objectStatus. A result of 0 or -1 is passed on as well, because the interpreter turns it
        // into its own status.
        Record(data);
        const AvU8* first = nullptr;
        const AvI16 n = SelectRepairSection(ctx, &first);
        RunRepairCommands(ctx, n, first);
        return n;
    }
    // Encodes the position as it would stand in an entry and returns 1 when it resolves, 0 when it
    // is refused.
    int Resolve(Pos p, AvI32* out) {
        Bytes code;
        Put(code, p);
        return ResolvePosition(ctx, out, code.data());
    }
};

// ---- Entry sizes --------------------------------------------------------------

TEST(RepairEntrySize, EachLayoutAndCutShortEntries) {
    // A size of 0 means the entry does not fit in the available bytes. Each layout is tried with
    // exactly enough bytes, and several with one byte too few, because a walk that accepted a cut
    // entry would read beyond the data.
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
    // Padding to 16 bytes keeps the memory readable past the claimed end. The result therefore has
    // to come from the available count, not from where the vector happens to stop.
    for (const Case& c : cases) {
        Bytes e = c.entry;
        e.resize(16, 0);
        EXPECT_EQ(RepairEntrySize(e.data(), c.available), c.size) << "kind " << int(c.entry[0]);
    }
    EXPECT_EQ(RepairEntrySize(nullptr, 10), 0u);
}

// ---- Position codes -------------------------------------------------------------

TEST_F(Repair, PositionCodesOfAFileObject) {
    // With 1,000 bytes, valid file positions are 0 to 999. The table tries both sides of the
    // limits: from VirusStart 600, v = 399 gives 999 and passes, v = 400 gives 1000 and fails. The
    // new header at 0x80, or 128, allows 871 and refuses 872.
    Object(Pattern(1000, 1), kClassComLike, 600);
    ctx->obj.entryPointPosition = 100;
    ctx->obj.jumpTargetPosition = 300;
    ctx->obj.newHeaderOffset = 0x80;
    struct Case {
        AvU8 base;
        AvU16 v;
        bool valid;
        // Immediates and hit offsets skip the range test. Base 7 negates within 16 bits, so v = 1
        // gives 65535, while base 13 gives a true negative, -1 for v = 1. Whoever uses a hit
        // offset must therefore check it against the work buffer.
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
        // A value that no case expects, so a call that returns 1 without storing a position is
        // caught.
        AvI32 out = 12345;
        EXPECT_EQ(Resolve({c.base, c.v}, &out), c.valid ? 1 : 0) << "base " << int(c.base) << " v " << c.v;
        if (c.valid) {
            EXPECT_EQ(out, c.value) << "base " << int(c.base) << " v " << c.v;
        }
    }
}

// Class 33, a diskette boot sector, stands for the objects that are not files. The same codes then
// resolve without being held inside the object's 1,000 bytes.
TEST_F(Repair, PositionCodesOutsideFilesAndUnknownReferences) {
    Object(Pattern(1000, 1), 33, 600);
    AvI32 out = 0;
    // Boot objects have no range test.
    EXPECT_EQ(Resolve(Abs(5000), &out), 1);
    EXPECT_EQ(out, 5000);
    // This is the object's size itself, which a file object refuses with the same code.
    EXPECT_EQ(Resolve(EndMinus(0), &out), 1);
    EXPECT_EQ(out, 1000);
    // An entry point, jump target or new header that is not known gives no
    // position, for any object.
    ctx->obj.entryPointPosition = -1;
    ctx->obj.jumpTargetPosition = -1;
    // An unknown header is marked by 0, unlike the other two, where 0 is a valid position and -1
    // means unknown.
    ctx->obj.newHeaderOffset = 0;
    for (AvU8 base : {10, 11, 14, 15, 16, 17}) EXPECT_EQ(Resolve({base, 0}, &out), 0) << int(base);
    ctx->sig.object.objectClass = kClassComLike;
    for (AvU8 base : {10, 14, 16}) EXPECT_EQ(Resolve({base, 0}, &out), 0) << int(base);
}

// ---- Section selection ----------------------------------------------------------

TEST_F(Repair, SectionSelectionByObjectClass) {
    // A section is the first unbroken run of fitting entries. These four stand at offsets 1, 11,
    // 21 and 31. A COM object gets the two at 1 and 11: the EXE entry at 21 ends the run, so the
    // program entry at 31 is not counted although its kind would fit.
    const Bytes files = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0), File(kCom, kNop, Abs(0), Abs(0), 1),
                                File(kExe, kNop, Abs(0), Abs(0), 2), File(kProgram, kNop, Abs(0), Abs(0), 3)});
    // Boot entries take five bytes each, so these stand at offsets 1, 6 and 11 and the memory
    // entry at 16. The diskette's section holds one entry because the hard disk entry after it
    // ends the run.
    const Bytes sectors = RepairData({Boot(kFloppy, 2, Imm(0)), Boot(kHard, 3, Imm(0)), Boot(kBoot, 4, Imm(0)),
                                  Memory(0, Imm(0), Imm(0))});
    // Both routine entries and the file entry between them count, giving 3, and the later routine
    // number, 9, is the one that remains in the slot.
    const Bytes routines = RepairData({Routine(kCom, 7), File(kCom, kNop, Abs(0), Abs(0), 0), Routine(kCom, 9)});
    // The mark decides for a COM object even though a usable COM entry follows it. For an EXE
    // object the section has already ended when the walk gets to the mark.
    const Bytes noRepair = RepairData({File(kExe, kNop, Abs(0), Abs(0), 0), NoRepair(kCom), File(kCom, 0, Abs(0), Abs(0), 0)});
    // The count promises a second entry while the COM section is still open. Running out of data
    // there discards the whole section, so the result is 0 and not 1.
    const Bytes cutShort = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0)}, 2);
    // The count is too high here as well, but the EXE entry closes the COM section before the
    // missing third entry is reached, so the section stands.
    const Bytes endsEarly = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0), File(kExe, kNop, Abs(0), Abs(0), 0)}, 3);
    Bytes highBits = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0)});
    highBits[0] |= 0x40;  // not part of the count
    const Bytes docPastEnd = RepairData({Doc(3, "AutoOpen", 20)});
    // The cut document entry matters to an EXE object even though it would not fit it, because the
    // walk must step over it to find where the next entry starts.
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
        // Each case gets a new copy of its data, since an earlier selection may have unmasked
        // document entries in the slot's buffer.
        VirusRecordSlot* slot = Record(*c.data);
        slot->repairRoutine = 77;  // cleared by the selection
        slot->fittingSections = 77;
        // A non-null start value shows that the selection itself stores null when it finds no
        // section.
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
    // No data at all gives 0, "nothing fits", and not -1.
    VirusRecordSlot* slot = Record({});
    EXPECT_EQ(SelectRepairSection(ctx, &first), 0);
    slot = Record({0});  // length 1: cannot be repaired, whatever the object
    EXPECT_EQ(SelectRepairSection(ctx, &first), -1);
    EXPECT_EQ(slot->fittingSections, 255);
    // The length alone is not enough; the missing pointer must be noticed before any entry is
    // read.
    slot->repair = nullptr;  // a length without data
    slot->repairLength = 5;
    EXPECT_EQ(SelectRepairSection(ctx, &first), 0);
    // Without a current slot there is nowhere to store the counts, yet the call must still return
    // 0 and leave the entry pointer null.
    ctx->sig.current = nullptr;
    EXPECT_EQ(SelectRepairSection(ctx, &first), 0);
    EXPECT_EQ(first, nullptr);
}

// Unmasking is an exclusive-or, so doing it twice would mask the text again. Three selections over
// one record, the last for a COM object, must leave it readable. The first document entry is at 1
// + 10 = 11 with its text at 14; the second is at 22 with its text at 25.
TEST_F(Repair, DocumentEntriesAreUnmaskedInPlaceOnce) {
    const Bytes data = RepairData({File(kCom, kNop, Abs(0), Abs(0), 0), Doc(3, "AutoOpen"), Doc(5, "x")});
    VirusRecordSlot* slot = Record(data);
    for (AvU16 cls : {kClassDocument, kClassDocument, kClassComLike}) {
        ctx->sig.object.objectClass = cls;
        const AvU8* first = nullptr;
        SelectRepairSection(ctx, &first);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot->buffer + 14), 8), "AutoOpen");
        EXPECT_EQ(slot->buffer[25], 'x');
        // Compared under the mask because the count occupies the low six bits; the test makes no
        // demand on the two upper ones.
        EXPECT_EQ(slot->buffer[0] & kRepairCountMask, 3);
    }
    ctx->sig.object.objectClass = kClassDocument;
    const AvU8* first = nullptr;
    EXPECT_EQ(SelectRepairSection(ctx, &first), 2);
    EXPECT_EQ(first, slot->buffer + 11);
    // The end is that of the whole record, 26 bytes in, not of the section. It is the limit for a
    // walk that starts at this entry.
    EXPECT_EQ(RepairDataEnd(ctx, first), slot->buffer + data.size());
}

// Certain macro detections get a built-in entry in place of the record's data. The record here is
// the one-byte "cannot repair" form, so 1 proves the built-in was used and -1 that it was not. The
// table shows that letter case counts and that "WinWord.Generic" must match in full, while text
// may follow "VBA.".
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
            // The built-in entry lies outside the slot's buffer, so its end has to come from the
            // entry itself: three bytes and no more.
            EXPECT_EQ(RepairDataEnd(ctx, first), first + 3);
            EXPECT_EQ(slot->fittingSections, 1);
            // Choosing the built-in clears the two lowest flag bits and keeps the others, so
            // 0x0A03 becomes 0x0A00. In the other branch the flags must be untouched.
            EXPECT_EQ(ctx->virusFlags, c.flags & ~3);
        } else {
            EXPECT_EQ(ctx->virusFlags, c.flags);
        }
    }
}

// ---- The interpreter's statuses ----------------------------------------------------

TEST_F(Repair, StatusWithoutCommands) {
    // The two results of a selection without a section become different statuses: 0 adds 2, and -1
    // adds 3. The step is preset to 77 to show that neither path writes it, and the file stays as
    // it was.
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

// A routine number other than 0 takes the place of the command walk. When the routine declines,
// the repair ends with step 20 and the copy entry after it is not run, which the unchanged file
// shows.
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
        // With kRoutineDisposed set, the whole status is cleared. Otherwise the failure bit joins
        // the bits already there: 0x300 becomes 0x310.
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
    // The routine entry is step 1 and the copy step 2, so the step number matches the entry's
    // place in the section.
    EXPECT_EQ(ctx->fullError.repairStep, 2);
    Bytes want = clean;
    want[10] = clean[0];
    want[11] = clean[1];
    EXPECT_EQ(FileBytes(), want);
}

// ---- Cut -----------------------------------------------------------------------------

TEST_F(Repair, CutRangesAndTheExeLengthFields) {
    // Makes a file with the given signature in its first two bytes; both "MZ" and "ZM" have to be
    // recognised as an EXE.
    auto exe = [](size_t n, const char* magic) {
        Bytes b = Pattern(n, 4);
        b[0] = AvU8(magic[0]);
        b[1] = AvU8(magic[1]);
        b[200] = 'M';  // so the head after a cut of 0..199 is an EXE head too
        b[201] = 'Z';
        return b;
    };
    // Takes an end one past the range, whereas CutObjectBytes takes the last byte itself: a cut of
    // 1000 to 1199 is without(b, 1000, 1200).
    auto without = [](const Bytes& b, size_t first, size_t end) {
        Bytes r(b.begin(), b.begin() + long(first));
        r.insert(r.end(), b.begin() + long(end), b.end());
        return r;
    };
    // Writes the expected EXE length: the bytes in the last 512-byte page, then the number of
    // pages rounded up. 1,000 bytes give 488 and 2; 1,100 bytes give 76 and 3.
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
        // Both ends are inclusive. A hit base makes first relative to VirusStart, here 1000, so
        // -10 with base 13 means 990; last remains a plain file position.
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
        // Every case starts as COM-like, so an EXE class afterwards shows that the cut looked at
        // the new head again. A refused cut leaves class, size and bytes alone.
        Object(*c.file, kClassComLike, 1000);
        EXPECT_EQ(CutObjectBytes(ctx, c.base, c.first, c.last), c.ok ? 1 : 0);
        EXPECT_EQ(FileBytes(), c.want);
        EXPECT_EQ(ctx->obj.objectSize, c.want.size());
        EXPECT_EQ(ctx->sig.object.objectClass, c.cls);
    }
}

// ---- Copy ----------------------------------------------------------------------------

TEST_F(Repair, CopyDestinationsSourcesAndAdjustment) {
    // The bytes at 10 hold the little-endian words 0x1234 and 0x5678 for the adjustment cases.
    // Subtracting 0x10 from the first alone gives 24 12; with four bytes copied only the second
    // changes, to 68 56.
    Bytes clean = Pattern(1000, 6);
    const AvU8 words[] = {0x34, 0x12, 0x78, 0x56};
    std::copy(words, words + 4, clean.begin() + 10);
    // Builds the expected file by laying bytes over the clean one, growing it when they pass the
    // end, as a copy to the object's size does.
    auto with = [&](size_t at, Bytes bytes) {
        Bytes r = clean;
        if (r.size() < at + bytes.size()) r.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), r.begin() + long(at));
        return r;
    };
    struct Case {
        const char* what;
        AvU8 base;
        // The base decides what source counts from: the file for 2, the scratch for 8, the hit for
        // 12 and 13. The destination is a file position from 0 up to and including the object's
        // size; one more would leave a gap.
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
        // The hit is 100 bytes into workData, which itself starts 256 bytes into the work buffer.
        // Offset -356 is thus the first byte of the buffer and -357 is refused.
        Object(clean, kClassComLike, 100);
        // A known fill makes the scratch cases recognisable: 500 + 12 ends exactly at the 512
        // bytes of the scratch, and 501 + 12 goes one too far.
        std::memset(ctx->repairScratch, 0xA5, sizeof ctx->repairScratch);
        EXPECT_EQ(CopyObjectBytes(ctx, c.base, c.source, c.destination, c.count, c.adjustment), c.ok ? 1 : 0);
        EXPECT_EQ(FileBytes(), c.want);
        EXPECT_EQ(ctx->obj.objectSize, c.want.size());
    }
}

TEST_F(Repair, CopyOfSeveralChunksGrowsTheObject) {
    const Bytes clean = Pattern(0x6000, 7);
    Object(clean);
    // Appends the first 0x5000 bytes at 0x6000. Source and destination do not overlap, and the
    // object's size must follow the writes to 0xB000.
    ASSERT_EQ(CopyObjectBytes(ctx, 2, 0, 0x6000, 0x5000, 0), 1);
    Bytes want = clean;
    want.insert(want.end(), clean.begin(), clean.begin() + 0x5000);
    EXPECT_EQ(FileBytes(), want);
    EXPECT_EQ(ctx->obj.objectSize, 0xB000u);
}

// Appending through an entry needs an immediate destination: Abs(200) would fail the position
// check of a 200-byte file, while Imm(200) passes it and the copy accepts it. For kWord the
// entry's length is the amount subtracted, and two bytes are written whatever it is.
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

// ---- Decode ----------------------------------------------------------------------------

TEST_F(Repair, DecodeOperationsOnTheScratch) {
    // Covers the limits of each operation. Word mode works on little-endian pairs and leaves an
    // odd last byte alone. Rotation counts are reduced to the operand's width: key 9 rotates a
    // byte by 1, and 0x1234 rotated right by 4 is 0x4123, stored as 23 41.
    struct Case {
        AvU8 type;
        AvU16 key;
        Bytes in, out;
    } cases[] = {
        {kXorByte, 0x55, {0x00, 0xFF, 0x55}, {0x55, 0xAA, 0x00}},
        {kXorByte, 0x1255, {0x00}, {0x55}},  // byte mode: the key's low byte
        {kXorWord, 0x1234, {0x34, 0x12, 0x00, 0x00, 0xFF}, {0x00, 0x00, 0x34, 0x12, 0xFF}},  // fifth byte as loaded
        {kAddByte, 1, {0xFF, 0x10}, {0x00, 0x11}},
        {kAddWord, 1, {0xFF, 0xFF, 0x01}, {0x00, 0x00, 0x01}},
        {kSubByte, 1, {0x00, 0x05}, {0xFF, 0x04}},
        {kSubWord, 0x0100, {0x00, 0x00}, {0x00, 0xFF}},
        {kRorByte, 1, {0x01, 0x02}, {0x80, 0x01}},
        {kRorByte, 8, {0x01, 0x02}, {0x01, 0x02}},  // key & 7 = 0: unchanged
        {kRorByte, 9, {0x01}, {0x80}},
        {kRorWord, 4, {0x34, 0x12}, {0x23, 0x41}},
        {kRorWord, 16, {0x34, 0x12}, {0x34, 0x12}},  // key & 15 = 0: unchanged
        {kRolByte, 3, {0x81}, {0x0C}},
        {kRolWord, 1, {0x01, 0x80}, {0x03, 0x00}},
        {kRolWord, 0x30, {0x01, 0x80}, {0x01, 0x80}},
    };
    Object(Pattern(100, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " key " << c.key);
        // The filler on both sides reveals a decode that writes before offset 16 or past the
        // block's last byte.
        std::memset(ctx->repairScratch, 0xEE, sizeof ctx->repairScratch);
        std::copy(c.in.begin(), c.in.end(), ctx->repairScratch + 16);
        const Bytes entry = File(kCom, c.type, Scratch(16), Imm(c.key), AvU16(c.in.size()));
        ctx->objectStatus = kChosen;
        // The entry supplies the type and the data's base, while the position 16 and the key are
        // passed already resolved. Data that is in the scratch is decoded where it lies, not moved
        // to offset 0.
        ASSERT_EQ(DecodeBlock(ctx, entry.data(), AvU16(c.in.size()), 16, c.key), 1);
        EXPECT_EQ(Bytes(ctx->repairScratch + 16, ctx->repairScratch + 16 + c.out.size()), c.out);
        EXPECT_EQ(ctx->repairScratch[15], 0xEE);
        EXPECT_EQ(ctx->repairScratch[16 + c.in.size()], 0xEE);
        EXPECT_EQ(ctx->objectStatus, kChosen);
    }
}

TEST_F(Repair, DecodeDataAndKeySources) {
    const Bytes file = Pattern(300, 10);
    // In word mode the odd bytes take the key's high byte, as a little-endian word exclusive-or
    // does.
    auto xorWith = [](Bytes b, AvU16 key, bool word) {
        for (size_t i = 0; i < b.size(); ++i) b[i] ^= AvU8(word && (i & 1) ? key >> 8 : key);
        return b;
    };
    // Each source gets bytes of its own, so a decode that reads from the wrong place cannot give
    // the expected result.
    const Bytes head30{1, 2, 3, 4}, hit4{5, 6, 7, 8}, hitBack4{9, 10, 11, 12};
    const Bytes file20(file.begin() + 20, file.begin() + 24);
    struct Case {
        const char* what;
        AvU16 cls;
        Bytes entry;
        Bytes want;
    } cases[] = {
        {"data from the file", kClassComLike, File(kCom, kXorByte, Abs(20), Imm(0), 4), file20},
        {"data from the head", kClassComLike, File(kCom, kXorByte, Head(30), Imm(0), 4), head30},
        {"data from the hit", kClassComLike, File(kCom, kXorByte, Hit(4), Imm(0), 4), hit4},
        {"data before the hit", kClassComLike, File(kCom, kXorByte, HitMinus(4), Imm(0), 4), hitBack4},
        {"a boot object reads file bases at the hit", 33, File(kCom, kXorByte, Abs(4), Imm(0), 4), hit4},
        {"key byte from the file", kClassComLike, File(kCom, kXorByte, Abs(20), Abs(50), 4), xorWith(file20, file[50], false)},
        {"key word from the file", kClassComLike, File(kCom, kXorWord, Abs(20), Abs(50), 4),
         xorWith(file20, AvU16(file[50] | file[51] << 8), true)},
        {"key word from the head, even in byte mode", kClassComLike, File(kCom, kXorByte, Abs(20), Head(60), 4),
         xorWith(file20, 0x0F, false)},
        {"key byte from the scratch", kClassComLike, File(kCom, kXorByte, Abs(20), Scratch(500), 4),
         xorWith(file20, 0x33, false)},
        {"key byte from the hit", kClassComLike, File(kCom, kXorByte, Abs(20), Hit(0), 4), xorWith(file20, 0x44, false)},
        {"key from a negative immediate", kClassComLike, File(kCom, kXorWord, Abs(20), {7, 1}, 4),
         xorWith(file20, 0xFFFF, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object(file, c.cls, 100);
        // These writes must follow Object, which refills the work buffer. With the hit at 100,
        // offset 104 is Hit(4) and 96 is HitMinus(4).
        std::copy(head30.begin(), head30.end(), ctx->workData + 30);
        std::copy(hit4.begin(), hit4.end(), ctx->workData + 104);
        std::copy(hitBack4.begin(), hitBack4.end(), ctx->workData + 96);
        // The head supplies a whole word here, 0xF00F; byte mode then uses just its low byte,
        // 0x0F.
        ctx->workData[60] = 0x0F;
        ctx->workData[61] = 0xF0;
        ctx->workData[100] = 0x44;
        ctx->repairScratch[500] = 0x33;
        Record(RepairData({c.entry}));
        // The selection is skipped because a COM entry would not fit the boot case. The record
        // still has to be set, since the interpreter accepts entries only inside the current
        // record; + 1 passes the count byte.
        RunRepairCommands(ctx, 1, ctx->sig.main.buffer + 1);
        EXPECT_EQ(ctx->objectStatus, kChosen);
        // Data that came from outside the scratch ends up at its start, where a later copy command
        // can fetch it with Scratch(0).
        EXPECT_EQ(Bytes(ctx->repairScratch, ctx->repairScratch + 4), c.want);
        EXPECT_EQ(FileBytes(), file);  // a decode never writes the object
    }
}

// ---- Failures: status, step and the bytes left behind ----------------------------------

TEST_F(Repair, FailuresLeaveEarlierStepsApplied) {
    const Bytes clean = Pattern(300, 9);
    auto with = [&](size_t at, size_t from, size_t n) {
        Bytes r = clean;
        std::copy(clean.begin() + long(from), clean.begin() + long(from + n), r.begin() + long(at));
        return r;
    };
    // Serves as a first command that succeeds. Its two bytes must still be in the file when the
    // second command fails, because nothing is rolled back.
    const Bytes goodStep = File(kCom, kCopy, Abs(0), Abs(10), 2);
    const Bytes afterGoodStep = with(10, 0, 2);
    struct Case {
        const char* what;
        Bytes data;
        AvU16 status;
        // The number of the failing step, with one exception: an unknown command gives 9 wherever
        // it stands. kRestore and kIpCsCut each count as two steps, the copy and then the cut, so
        // a failure at the cut reports 2 with the copied bytes already written.
        AvU8 step;
        Bytes want;
    } cases[] = {
        {"whole-file cut", RepairData({File(kCom, kCut, Abs(0), EndMinus(1), 0)}), kFailed, 1, clean},
        {"cut with first past last", RepairData({File(kCom, kCut, Abs(100), Abs(50), 0)}), kFailed, 1, clean},
        {"destination past the end", RepairData({goodStep, File(kCom, kCopy, Abs(0), Imm(301), 2)}), kFailed, 2, afterGoodStep},
        {"unknown command", RepairData({goodStep, File(kCom, 7, Abs(0), Abs(0), 0)}), kFailed, 9, afterGoodStep},
        {"command 32", RepairData({File(kCom, 32, Abs(0), Abs(0), 0)}), kFailed, 9, clean},
        {"command 65", RepairData({File(kCom, 65, Abs(0), Abs(0), 0)}), kFailed, 9, clean},
        {"nothing to do", RepairData({goodStep, File(kCom, kNop, Abs(0), Abs(0), 0)}), kChosen, 2, afterGoodStep},
        {"invalid base 5", RepairData({goodStep, File(kCom, kCopy, {5, 0}, Abs(0), 1)}), kFailed, 2, afterGoodStep},
        {"invalid base 9", RepairData({File(kCom, kCopy, Abs(0), {9, 0}, 1)}), kFailed, 1, clean},
        {"invalid base 18", RepairData({File(kCom, kCopy, {18, 0}, Abs(0), 1)}), kFailed, 1, clean},
        {"invalid base 255", RepairData({File(kCom, kNop, Abs(0), {255, 0}, 1)}), kFailed, 1, clean},
        {"position at ObjectSize", RepairData({File(kCom, kCopy, Abs(300), Abs(0), 1)}), kFailed, 1, clean},
        {"decode operation 10", RepairData({File(kCom, 0x1A, Scratch(0), Imm(0), 4)}), kFailed, 1, clean},
        {"decode operation 12", RepairData({File(kCom, 0x1D, Scratch(0), Imm(0), 4)}), kFailed, 1, clean},
        {"decode operation 14", RepairData({File(kCom, 0x1E, Scratch(0), Imm(0), 4)}), kFailed, 1, clean},
        {"decode length 513", RepairData({File(kCom, kXorByte, Scratch(0), Imm(0), 513)}), kFailed, 1, clean},
        {"decode length 512", RepairData({File(kCom, kXorByte, Scratch(0), Imm(0), 512)}), kChosen, 1, clean},
        {"decode data past the scratch", RepairData({File(kCom, kXorByte, Scratch(500), Imm(0), 13)}), kFailed, 1, clean},
        {"decode key word past the scratch", RepairData({File(kCom, kXorWord, Scratch(0), Scratch(511), 2)}), kFailed, 1, clean},
        {"decode key byte at the scratch end", RepairData({File(kCom, kXorByte, Scratch(0), Scratch(511), 2)}), kChosen, 1, clean},
        {"decode data of an immediate", RepairData({File(kCom, kXorByte, Imm(0), Imm(0), 1)}), kFailed, 1, clean},
        {"decode head data past the head", RepairData({File(kCom, kXorByte, Head(4090), Imm(0), 7)}), kFailed, 1, clean},
        {"decode head data up to its end", RepairData({File(kCom, kXorByte, Head(4090), Imm(0), 6)}), kChosen, 1, clean},
        {"decode key past the head", RepairData({File(kCom, kXorByte, Head(0), Head(4095), 1)}), kFailed, 1, clean},
        {"decode data past the file's end", RepairData({File(kCom, kXorByte, Abs(298), Imm(0), 4)}), kFailed, 1, clean},
        {"decode hit data past the work buffer", RepairData({File(kCom, kXorByte, Hit(0x4200 - 356 - 3), Imm(0), 4)}), kFailed, 1, clean},
        {"copy from before the work buffer", RepairData({File(kCom, kCopy, HitMinus(357), Abs(0), 1)}), kFailed, 1, clean},
        {"restore fails at its cut: step 2", RepairData({File(kCom, kRestore, Abs(10), Abs(0), 2)}), kFailed, 2, with(0, 10, 2)},
        {"ip-cs-cut fails at its cut", RepairData({File(kCom, kIpCsCut, Abs(10), Abs(0), 0)}), kFailed, 2, with(0x14, 10, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The hit at 100 sets the work-buffer limits used in the table: HitMinus(357) lies one
        // byte before the buffer, and a four-byte read at Hit(0x4200 - 359) ends one byte past it.
        Object(clean, kClassComLike, 100);
        RunRepair(c.data);
        EXPECT_EQ(ctx->objectStatus, c.status);
        EXPECT_EQ(ctx->fullError.repairStep, c.step);
        EXPECT_EQ(FileBytes(), c.want);
    }
}

// The count passed in is not trusted to match the data: each entry must lie within the current
// record before it is run.
TEST_F(Repair, TheCommandWalkStaysInsideTheRepairData) {
    const Bytes clean = Pattern(100, 12);
    Bytes want = clean;
    want[10] = clean[0];
    Object(clean);
    Record(RepairData({File(kCom, kCopy, Abs(0), Abs(10), 1)}));
    RunRepairCommands(ctx, 3, ctx->sig.main.buffer + 1);  // more entries than the data holds
    EXPECT_EQ(ctx->objectStatus, kFailed);
    // The one real entry ran as step 1 and its byte stays in the file; looking for a second one is
    // what fails.
    EXPECT_EQ(ctx->fullError.repairStep, 2);
    EXPECT_EQ(FileBytes(), want);

    const Bytes stray = File(kCom, kCopy, Abs(0), Abs(20), 1);  // not in the record
    ctx->objectStatus = kChosen;
    // The bytes form a valid command, but they lie outside the record, so it is refused before
    // anything is written; the last file comparison confirms that.
    RunRepairCommands(ctx, 1, stray.data());
    EXPECT_EQ(ctx->objectStatus, kFailed);
    EXPECT_EQ(ctx->fullError.repairStep, 1);

    // A document section is no file command.
    ctx->sig.object.objectClass = kClassDocument;
    ctx->objectStatus = kChosen;
    // The selection accepts the document entry, so the refusal comes from the interpreter, with
    // the step it uses for unknown commands.
    EXPECT_EQ(RunRepair(RepairData({Doc(3, "AutoOpen")})), 1);
    EXPECT_EQ(ctx->objectStatus, kFailed);
    EXPECT_EQ(ctx->fullError.repairStep, 9);
    EXPECT_EQ(FileBytes(), want);
}

// ---- Round trips: infect a clean file, repair it, get the same bytes -----------------

// A clean COM program and its infection by an appender that keeps the first
// three bytes at body offset 0x20 and jumps to its body; the signature sits
// at body offset 0x10.
Bytes CleanCom() {
    Bytes b = Pattern(300, 20);
    b[0] = 0xB4;  // mov ah, 9
    b[1] = 0x09;
    b[2] = 0xBA;  // mov dx, ...
    return b;
}
constexpr AvU16 kBodySize = 0x60;
constexpr AvU16 kSignatureInBody = 0x10;

// saved holds the original first bytes, plain or encoded, so that both kinds of round trip can
// share this builder.
Bytes InfectCom(const Bytes& clean, const Bytes& saved) {
    Bytes body = Pattern(kBodySize, 21);
    std::copy(saved.begin(), saved.end(), body.begin() + 0x20);
    WriteU16LE(body.data() + 4, 0x5A3C);  // the key of an encoded body
    Bytes infected = clean;
    infected.insert(infected.end(), body.begin(), body.end());
    infected[0] = 0xE9;  // jmp near body
    // A near jump counts from the byte after its three-byte instruction. For a clean size of 300
    // the stored distance is 297, and 3 + 297 lands on the first byte of the body.
    WriteU16LE(infected.data() + 1, AvU16(clean.size() - 3));
    return infected;
}

// Three different command lists must undo the same infection. In the last one the selection passes
// over the EXE entry and starts at the program entry.
TEST_F(Repair, ComAppenderRoundTrips) {
    const Bytes clean = CleanCom();
    const Bytes infected = InfectCom(clean, Bytes(clean.begin(), clean.begin() + 3));
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"restore from the hit, truncate", RepairData({File(kCom, kRestore, Hit(0x10), StartMinus(0x10), 3)})},
        {"copy and cut by file positions", RepairData({File(kCom, kCopy, Start(0x10), Abs(0), 3),
                                                       File(kCom, kCut, StartMinus(0x10), EndMinus(1), 0)})},
        {"program entries, cut from the hit", RepairData({File(kExe, kNop, Abs(0), Abs(0), 0),
                                                          File(kProgram, kCopy, Hit(0x10), Abs(0), 3),
                                                          File(kCom, kCut, HitMinus(0x10), EndMinus(1), 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The hit is at 300 + 0x10 = 316. Adding 0x10 gives 332, the saved bytes at body offset
        // 0x20; subtracting 0x10 gives 300, where the cut must begin. The bytes are copied back
        // before the cut removes them.
        Object(infected, kClassComLike, AvI32(clean.size() + kSignatureInBody));
        RunRepair(c.data);
        EXPECT_EQ(ctx->objectStatus, kChosen);
        EXPECT_EQ(FileBytes(), clean);
        EXPECT_EQ(ctx->obj.objectSize, clean.size());
        EXPECT_EQ(ctx->sig.object.objectClass, kClassComLike);
    }
}

// A clean EXE of 1,000 bytes and an appender that saves IP and CS + 0x10 at
// body offset 0x30 and SS + 0x10 and SP at 0x34, points the header at its
// body and fixes the length fields for the longer file.
struct ExeHeader {
    // The four start values that the commands restore. ExeFile puts ss and sp at 0x0E and 0x10,
    // and ip and cs at 0x14 and 0x16.
    AvU16 ss, sp, ip, cs;
};
Bytes ExeFile(size_t size, ExeHeader h) {
    Bytes b = Pattern(size, 22);
    b[0] = 'M';
    b[1] = 'Z';
    // An exact multiple of 512 gives 0 here and no extra page below; 1,000 bytes give 488 and 2.
    WriteU16LE(b.data() + 2, AvU16(size % 512));
    WriteU16LE(b.data() + 4, AvU16((size + 511) / 512));
    WriteU16LE(b.data() + 6, 0);    // relocations
    WriteU16LE(b.data() + 8, 2);    // header paragraphs
    WriteU16LE(b.data() + 0x0E, h.ss);
    WriteU16LE(b.data() + 0x10, h.sp);
    WriteU16LE(b.data() + 0x14, h.ip);
    WriteU16LE(b.data() + 0x16, h.cs);
    return b;
}
constexpr ExeHeader kCleanExe{0x0030, 0x0100, 0x0010, 0x0003};

Bytes InfectExe(const Bytes& clean, bool stack) {
    Bytes body = Pattern(0x80, 23);
    WriteU16LE(body.data() + 0x30, kCleanExe.ip);
    // The two segment values are stored 0x10 too high, and the entries carry 0x10 as the amount to
    // subtract: the saved CS 0x0013 comes back as 0x0003. IP and SP are stored as they are.
    WriteU16LE(body.data() + 0x32, kCleanExe.cs + 0x10);
    WriteU16LE(body.data() + 0x34, kCleanExe.ss + 0x10);
    WriteU16LE(body.data() + 0x36, kCleanExe.sp);
    // Without the stack option SS and SP keep their clean values, because the matching repair data
    // restores IP and CS only.
    ExeHeader h{stack ? AvU16(0x0050) : kCleanExe.ss, stack ? AvU16(0x0400) : kCleanExe.sp, 0x0005, 0x003C};
    Bytes infected = ExeFile(clean.size() + body.size(), h);
    // The first 0x18 bytes stay as ExeFile built them for the longer file. The pattern bytes
    // between the header fields depend on offset and seed alone, so they already equal those of
    // the clean file.
    std::copy(clean.begin() + 0x18, clean.end(), infected.begin() + 0x18);
    std::copy(body.begin(), body.end(), infected.begin() + long(clean.size()));
    return infected;
}

TEST_F(Repair, ExeAppenderRoundTrips) {
    const Bytes clean = ExeFile(1000, kCleanExe);
    // The cut recomputes these two fields, so the clean file must hold the same values or the
    // final comparison could not succeed.
    ASSERT_EQ(ReadU16LE(clean.data() + 2), 488);
    ASSERT_EQ(ReadU16LE(clean.data() + 4), 2);
    struct Case {
        const char* what;
        bool stack;
        // Where the hit lies in the body, which changes the offsets in the data: at 0x10 the saved
        // IP at body offset 0x30 is Start(0x20), while at 0 it is Hit(0x30).
        AvU16 hitInBody;
        Bytes data;
    } cases[] = {
        {"IP and CS, cut", false, 0x10, RepairData({File(kExe, kIpCsCut, Start(0x20), StartMinus(0x10), 0x10)})},
        {"IP and CS from the hit, cut", false, 0x10,
         RepairData({File(kProgram, kIpCsCut, Hit(0x20), HitMinus(0x10), 0x10)})},
        {"CS:IP, SS:SP, cut", true, 0x10,
         RepairData({File(kExe, kCsIp, Start(0x22), Start(0x20), 0x10), File(kExe, kSsSp, Start(0x24), Start(0x26), 0x10),
                     File(kExe, kCut, StartMinus(0x10), EndMinus(1), 0)})},
        // The hit is the virus's first byte: a cut from hit + 0 still fixes
        // the length fields.
        {"cut from the hit itself", false, 0,
         RepairData({File(kExe, kCsIp, Hit(0x32), Hit(0x30), 0x10), File(kExe, kCut, Hit(0), EndMinus(1), 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes infected = InfectExe(clean, c.stack);
        // 1,128 bytes leave 104 in the last page instead of 488. The infected header really
        // differs, so the repair has something to correct.
        ASSERT_EQ(ReadU16LE(infected.data() + 2), 1128 % 512);
        Object(infected, kClassExe, 1000 + c.hitInBody);
        RunRepair(c.data);
        EXPECT_EQ(ctx->objectStatus, kChosen);
        EXPECT_EQ(FileBytes(), clean);
        EXPECT_EQ(ctx->sig.object.objectClass, kClassExe);
    }
}

// An appender whose saved bytes are encoded with the key at body offset 4.
TEST_F(Repair, EncodedBodyRoundTrips) {
    const Bytes clean = CleanCom();
    const AvU16 key = 0x5A3C;
    // The fourth byte fills up the second word, so that word operations encode all three program
    // bytes; the copy command takes back just three.
    const Bytes saved{clean[0], clean[1], clean[2], 0x90};
    // Applies the inverse of each decode operation. The type follows the same scheme as the
    // commands: bit 0 for words, the bits under 0x0E for the operation.
    auto encode = [&](AvU8 type, AvU16 k) {
        Bytes e = saved;
        const bool word = type & 1;
        for (size_t i = 0; i < e.size(); i += word ? 2 : 1) {
            AvU16 u = word ? ReadU16LE(e.data() + i) : e[i];
            const int bits = word ? 16 : 8;
            const AvU16 mask = word ? 0xFFFF : 0xFF;
            // Limits the rotation to the operand's width as the decoder does: the word key 0x5A3C
            // rotates by 12, and the byte key 0xFFFD by 5.
            const int r = k & (bits - 1);
            switch (type & 0x0E) {
            case 0: u ^= k; break;
            case 2: u = AvU16(u - k); break;           // decoded by adding
            case 4: u = AvU16(u + k); break;           // decoded by subtracting
            case 6: u = AvU16((u << r) | (u >> (bits - r))); break;  // decoded by rotating right
            case 8: u = AvU16((u >> r) | (u << (bits - r))); break;  // decoded by rotating left
            }
            // Drops the bits that rotating or adding pushed above a byte before the value is
            // stored.
            u &= mask;
            if (word) {
                WriteU16LE(e.data() + i, u);
            } else {
                e[i] = AvU8(u);
            }
        }
        return e;
    };
    const AvU16 body = AvU16(clean.size());
    struct Case {
        const char* what;
        AvU8 type;
        // The key as the decoder ends up using it, so it has to agree with position b: the byte
        // case takes 0x3C from 0x5A3C, and {7, 3} stands for minus 3, or 0xFFFD in 16 bits.
        AvU16 effectiveKey;
        Pos a, b;
    } cases[] = {
        {"xor-word, data and key in the file", kXorWord, key, Start(0x20), Start(4)},
        {"sub-byte, data and key at the hit", kSubByte, key & 0xFF, Hit(0x20), Hit(4)},
        {"rol-word, data and key in the head", kRolWord, key, Head(AvU16(body + 0x20)), Head(AvU16(body + 4))},
        {"add-byte with an immediate key", kAddByte, 0x77, Start(0x20), Imm(0x77)},
        {"ror-byte with a negative key", kRorByte, 0xFFFD, Start(0x20), {7, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes infected = InfectCom(clean, encode(c.type, c.effectiveKey));
        // The hit is the first byte of the body here, unlike in the COM test above, so 0x20 and 4
        // are plain body offsets for the saved bytes and the key.
        Object(infected, kClassComLike, body);
        // The order is essential: decode into the scratch, copy three bytes from there to the
        // start, and only then cut. An earlier cut would remove both the encoded bytes and the
        // key.
        RunRepair(RepairData({File(kCom, c.type, c.a, c.b, 4), File(kCom, kCopy, Scratch(0), Abs(0), 3),
                              File(kCom, kCut, Start(0), EndMinus(1), 0)}));
        EXPECT_EQ(ctx->objectStatus, kChosen);
        EXPECT_EQ(ctx->fullError.repairStep, 3);
        EXPECT_EQ(FileBytes(), clean);
    }
}

// ---- Object reads and writes ----------------------------------------------------------

TEST_F(Repair, ObjectReadsAndWritesKeepThePositions) {
    // Direct reads and writes must leave the object's read position and the file pointer as they
    // found them, so that code reading the object in sequence is not disturbed.
    const Bytes clean = Pattern(100, 13);
    Object(clean);
    ctx->obj.readPosition = 7;
    // Puts the file pointer at 33, apart from the read position 7, so a call that restores the
    // wrong one of the two is noticed.
    ASSERT_EQ(PortSeekFile(ctx->obj.file, 33, kSeekSet), 33);
    ctx->obj.cachedPosition = 33;
    ctx->sig.object.bufferOffset = 50;
    AvU8 got[4] = {};
    auto positionsKept = [&] {
        EXPECT_EQ(ctx->obj.readPosition, 7);
        // Moving by 0 from the current position changes nothing and returns where the file pointer
        // is.
        EXPECT_EQ(PortSeekFile(ctx->obj.file, 0, kSeekCur), 33);
        EXPECT_EQ(ctx->obj.cachedPosition, 33);
    };
    EXPECT_EQ(ReadObjectBytes(ctx, got, 10, 4, 0), 1);
    EXPECT_EQ(Bytes(got, got + 4), Bytes(clean.begin() + 10, clean.begin() + 14));
    positionsKept();
    // The last argument adds bufferOffset, here 50, so position 10 means file offset 60.
    EXPECT_EQ(ReadObjectBytes(ctx, got, 10, 4, 1), 1);  // relative to the buffer's offset
    EXPECT_EQ(Bytes(got, got + 4), Bytes(clean.begin() + 60, clean.begin() + 64));
    positionsKept();
    // Two of the four bytes exist. A short read counts as failure, so a caller need not handle a
    // partial result.
    EXPECT_EQ(ReadObjectBytes(ctx, got, 98, 4, 0), 0);  // short
    EXPECT_EQ(ReadObjectBytes(ctx, got, -1, 1, 0), 0);
    // Relative to the buffer this is -51 + 50 = -1, so the sign has to be tested after the offset
    // is added.
    EXPECT_EQ(ReadObjectBytes(ctx, got, -51, 1, 1), 0);
    EXPECT_EQ(ReadObjectBytes(ctx, got, 0, 0, 0), 1);
    positionsKept();

    const AvU8 put[3] = {0xA1, 0xA2, 0xA3};
    // Relative again: 5 + 50 puts the three bytes at file offset 55, the position read back and
    // compared below.
    EXPECT_EQ(WriteObjectBytes(ctx, put, 5, 3, 1), 1);
    positionsKept();
    EXPECT_EQ(WriteObjectBytes(ctx, put, -1, 3, 0), 0);
    // The reader sees what was written.
    SeekObject(ctx, 55);
    // Goes through the ordinary object reader, which must not return bytes it held from before the
    // write.
    ASSERT_EQ(ReadObjectAt(ctx, got, 3), 3u);
    EXPECT_EQ(Bytes(got, got + 3), Bytes(put, put + 3));
    Bytes want = clean;
    std::copy(put, put + 3, want.begin() + 55);
    EXPECT_EQ(FileBytes(), want);

    // With no file open both calls must return 0, even for position 0, which is otherwise valid.
    CloseObject();
    EXPECT_EQ(ReadObjectBytes(ctx, got, 0, 1, 0), 0);
    EXPECT_EQ(WriteObjectBytes(ctx, put, 0, 1, 0), 0);
}

}  // namespace
}  // namespace av
