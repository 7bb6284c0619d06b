// The routine table and its detection and control members: what each
// accepts and rejects around a hit, the requests it leaves for later
// analysis, and the state it keeps per object.
#include "routines.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "bytes.h"
#include "../analysis/docs/document_state.h"
#include "../analysis/docs/macros.h"
#include "records.h"
#include "routines_internal.h"
#include "routines_test_util.h"
#include "seams.h"
#include "sigformat.h"
#include "test_support.h"

namespace av {
namespace {

using test::Bytes;

class Routines : public ::testing::Test {
protected:
    std::filesystem::path dir = avtest::FreshTempDir("av_routines");
    test::RoutineContext rc{(dir / "OBJECT.COM").string()};
    AvBuffer* ctx = rc.ctx;
    // The hit sits this far into the data area, with room on both sides.
    static constexpr AvU32 kHit = 0x200;

    void SetUp() override {
        ASSERT_NE(ctx, nullptr);
        std::memset(ctx->work, 0, kWorkBufferSize);
        ctx->sig.object.objectClass = kClassComLike;
        ctx->sig.object.scanPointer = ctx->workData + kHit;
        ctx->sig.object.hitOffset = AvI32(kHit);
        ResetRoutineObject(ctx);
        ClearPendingDetection(ctx);
    }
    void TearDown() override {
        rc.CloseFile();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void At(int64_t offset, const Bytes& bytes) {
        std::memcpy(ctx->workData + kHit + offset, bytes.data(), bytes.size());
    }
    AvU16 Run(AvU16 n) { return RunSpecialRoutine(ctx, n); }
};

// ---- The table -------------------------------------------------------------------

TEST_F(Routines, IndexesPastTheTableAndNullSlotsDoNothing) {
    const Bytes before(ctx->work, ctx->work + kWorkBufferSize);
    for (AvU16 n : {0, 1, 2, 36, 37, 40, 100, 199, 201, 202, 0xFFFF}) {
        ctx->obj.routineOutcome = 4;
        EXPECT_EQ(Run(n), 0) << n;
        EXPECT_EQ(ctx->obj.routineOutcome, 4) << n;
    }
    EXPECT_EQ(Bytes(ctx->work, ctx->work + kWorkBufferSize), before);
    EXPECT_FALSE(ctx->sig.pending.present);
    EXPECT_EQ(RunSpecialRoutine(nullptr, 3), 0);
}

// ---- Detection members ----------------------------------------------------------------

TEST_F(Routines, LoopKeyDecryptsTheBodyBehindTheLoop) {
    const AvU32 key = 0x11223344;
    Bytes body(8);
    const char plain[] = "ZORV-R03";
    WriteU32LE(body.data(), ReadU32LE(reinterpret_cast<const AvU8*>(plain)) ^ key);
    WriteU32LE(body.data() + 4, ReadU32LE(reinterpret_cast<const AvU8*>(plain) + 4) ^ key);
    Bytes k(4);
    WriteU32LE(k.data(), key);
    At(1, k);
    At(5 + 7, {0xE2, 0xF0});  // loop, 7 bytes into the search
    At(5 + 9, body);
    EXPECT_EQ(Run(3), 1);
    At(5 + 2, {0x75, 0x00});  // an earlier jnz: the body behind it does not decrypt
    EXPECT_EQ(Run(3), 0);
    At(5 + 2, {0x00, 0x00});
    At(5 + 7, {0x00, 0x00});  // no loop within 20 bytes
    EXPECT_EQ(Run(3), 0);
}

TEST_F(Routines, EntryPatternsAndTheCallToOffset504) {
    At(5, {0xB4, 0x2A, 0xCD, 0x21, 0x5A});
    EXPECT_EQ(Run(11), 1);
    At(5, {0xB4, 0x2C, 0xCD, 0x21, 0x5A});
    EXPECT_EQ(Run(11), 1);
    const AvU16 toTarget = AvU16(504 - (kHit + 5 + 3));
    At(5, {0xE8, AvU8(toTarget), AvU8(toTarget >> 8), 0, 0});
    EXPECT_EQ(Run(11), 1);
    At(5, {0xE9, AvU8(toTarget + 1), AvU8((toTarget + 1) >> 8), 0, 0});
    EXPECT_EQ(Run(11), 0);
    At(5, {0xB4, 0x2B, 0xCD, 0x21, 0x5A});
    EXPECT_EQ(Run(11), 0);
}

TEST_F(Routines, BootLoaderNeedsEveryByteRegisterBxAndAx) {
    const Bytes loader = {0xB8, 0x03, 0x02,  // mov ax,0203h
                          0xB9, 0x02, 0x00,  // mov cx,0002h
                          0xB2, 0x80,        // mov dl,80h
                          0xB6, 0x00,        // mov dh,0
                          0xBB, 0x00, 0x7C,  // mov bx,7C00h
                          0xCD, 0x13};       // int 13h
    At(9, loader);
    EXPECT_EQ(Run(24), 1);
    Bytes viaSp = loader;
    viaSp[10] = 0x8B;  // mov bx,sp (SP is 7C00h at boot) and a nop-free tail
    viaSp[11] = 0xDC;
    viaSp.erase(viaSp.begin() + 12);
    At(9, viaSp);
    EXPECT_EQ(Run(24), 1);
    Bytes noDh = loader;
    noDh[8] = 0x90;  // DH never loaded
    At(9, noDh);
    EXPECT_EQ(Run(24), 0);
    Bytes twoSectors = loader;
    twoSectors[1] = 0x02;
    At(9, twoSectors);
    EXPECT_EQ(Run(24), 0);
}

TEST_F(Routines, BytesBehindTheHit) {
    At(-63, {0xFA, 0x33, 0xC0});
    EXPECT_EQ(Run(48), 1);
    At(-63, {0xFA, 0x33, 0xC1});
    EXPECT_EQ(Run(48), 0);
    // The bytes lie before the work buffer: rejected, nothing read.
    ctx->sig.object.scanPointer = ctx->work + 10;
    EXPECT_EQ(Run(48), 0);
}

// The inverse of KeySearchMix for one trial key: the encrypted word that
// decrypts to `plain`.
AvU16 Encrypt(AvU16 plain, AvU32 d) {
    const AvU8 d3 = AvU8(d >> 24), d2 = AvU8(d >> 16), d1 = AvU8(d >> 8), d0 = AvU8(d);
    const unsigned turns = d2 < 8 ? d2 : 8;
    const AvU8 hi = rt::Rol8(AvU8((AvU8(plain >> 8) ^ d0) + d1), turns);
    const AvU8 lo = rt::Rol8(AvU8((AvU8(plain) ^ d0) + d1), turns);
    return AvU16((AvU8(hi ^ d3) << 8) | AvU8(lo ^ d3));
}

TEST(KeySearchMix, DecryptsWhatTheVirusEncrypted) {
    for (AvU32 d : {0x00000000u, 0x11030804u, 0xFF07F8FCu, 0x22050010u})
        for (AvU16 w : {0x8B86, 27064, 885, 0xEA00}) EXPECT_EQ(rt::KeySearchMix(Encrypt(w, d), d), w) << d;
}

TEST_F(Routines, KeySearchFindsTheKeyAndPatchesTheDecryptor) {
    const AvU8 parts[4] = {3 * 0x11, 5, 7 * 8, 9 * 4};
    const AvU32 d = (AvU32(parts[0]) << 24) | (AvU32(parts[1]) << 16) | (AvU32(parts[2]) << 8) | parts[3];
    const AvU16 plain[4] = {0x8B86, 27064, 885, 0x9C58};
    for (int i = 0; i < 4; ++i) WriteU16LE(ctx->workData + kHit + 16 + 2 * i, Encrypt(plain[i], d));
    EXPECT_EQ(Run(12), 0);
    EXPECT_TRUE(ctx->sig.pending.present);
    const AvU8* h = ctx->workData + kHit;
    EXPECT_EQ(h[-69], parts[0]);
    EXPECT_EQ(h[-47], parts[1]);
    EXPECT_EQ(h[-33], parts[2]);
    EXPECT_EQ(h[-24], parts[3]);
    EXPECT_EQ(h[-1], 99);
}

TEST_F(Routines, KeySearchWithoutAStoredWordPatchesNothing) {
    const AvU32 d = 0x11050804;
    const AvU16 plain[4] = {0x8B86, 27064, 885, 0x1234};
    for (int i = 0; i < 4; ++i) WriteU16LE(ctx->workData + kHit + 16 + 2 * i, Encrypt(plain[i], d));
    EXPECT_EQ(Run(12), 0);
    EXPECT_TRUE(ctx->sig.pending.present);
    EXPECT_EQ(ctx->workData[kHit - 1], 0);
    EXPECT_EQ(ctx->workData[kHit - 69], 0);
}

// ---- Control members --------------------------------------------------------------------

TEST_F(Routines, BudgetsMarksAndRequests) {
    EXPECT_EQ(Run(60), 0);  // no long-emulation mark yet
    EXPECT_EQ(Run(50), 0);
    EXPECT_EQ(ctx->obj.emulationBudget, 300);
    EXPECT_FALSE(ctx->sig.pending.present);
    EXPECT_EQ(Run(60), 1);
    EXPECT_EQ(Run(51), 0);
    EXPECT_EQ(ctx->obj.emulationBudget, 1000);
    EXPECT_TRUE(ctx->sig.pending.present);
    ResetRoutineObject(ctx);
    EXPECT_EQ(Run(60), 0);

    EXPECT_EQ(Run(8), 0);
    EXPECT_EQ(ctx->obj.extraPasses, 1);
    EXPECT_EQ(Run(27), 0);
    EXPECT_TRUE(ctx->emu.singleStepSwitch);
    for (AvU16 n : {191, 192, 193}) EXPECT_EQ(Run(n), 0);
    EXPECT_EQ(ctx->obj.unpackRequests, 7);
}

TEST_F(Routines, TheTrapIsArmedOnceAndAcceptsWhenReached) {
    At(-1, {0x12, 0x34});
    EXPECT_EQ(Run(52), 0);
    EXPECT_TRUE(ctx->sig.pending.present);
    EXPECT_EQ(ctx->emu.trapState & 1, 1);
    EXPECT_EQ(ctx->emu.trapWord, 0x3412);
    EXPECT_EQ(ctx->emu.trapPosition, AvI32(kHit - 1));
    EXPECT_EQ(ctx->obj.emulationBudget, 300);
    EXPECT_EQ(ctx->workData[kHit - 1], 0xEB);
    EXPECT_EQ(ctx->workData[kHit], 0xFE);
    // A second call leaves the work buffer as it is.
    ctx->workData[kHit - 1] = 0x55;
    EXPECT_EQ(Run(52), 0);
    EXPECT_EQ(ctx->workData[kHit - 1], 0x55);
    EXPECT_EQ(ctx->emu.trapWord, 0x3412);
    ctx->emu.trapState |= 0x8000;
    EXPECT_EQ(Run(52), 1);
}

TEST_F(Routines, TheTrapNeedsTheByteBeforeTheHitInTheDataArea) {
    ctx->sig.object.scanPointer = ctx->workData;  // the byte before is look-behind
    EXPECT_EQ(Run(52), 0);
    EXPECT_EQ(ctx->emu.trapState, 0);
    EXPECT_EQ(ctx->work[kWorkLookBehind - 1], 0);
}

TEST_F(Routines, SecondPassFlag) {
    EXPECT_EQ(Run(200), 0);
    EXPECT_TRUE(ctx->sig.pending.present);
    SetRoutineSecondPass(ctx, true);
    EXPECT_EQ(Run(200), 1);
    ResetRoutineObject(ctx);
    EXPECT_EQ(Run(200), 0);
}

// Three-part detections: the parts are records whose names refer to one
// record (or, without a reference, the record itself).
class Multipart : public Routines {
protected:
    void Part(AvU32 record, AvU32 nameRef) {
        VirusRecordSlot* s = &ctx->sig.main;
        ClearSlot(s);
        s->recordNumber = record;
        ctx->sig.current = s;
        if (!nameRef) return;
        s->header[sigfmt::kHdrFlags] = sigfmt::kRecNameByRef;
        // length, header, then the name tag with a 4-byte reference.
        const Bytes fields = {sigfmt::kTagRoutine, 195, 0, sigfmt::kTagName, 4, AvU8(nameRef), AvU8(nameRef >> 8), 0, 0,
                              sigfmt::kTagEnd};
        WriteU16LE(s->buffer, AvU16(sigfmt::kRecordHeaderSize + fields.size()));
        std::memcpy(s->buffer + 2 + sigfmt::kRecordHeaderSize, fields.data(), fields.size());
    }
};

TEST_F(Multipart, AcceptsOnTheThirdPartOfOneRecord) {
    Part(11, 40);
    EXPECT_EQ(Run(195), 0);
    Part(12, 40);
    EXPECT_EQ(Run(197), 0);
    Part(13, 40);
    EXPECT_EQ(Run(196), 1);
}

TEST_F(Multipart, PartsOfDifferentRecordsNeverAccept) {
    Part(11, 0);
    EXPECT_EQ(Run(195), 0);
    Part(12, 0);
    EXPECT_EQ(Run(196), 0);  // a different record: refused, nothing added
    Part(13, 0);
    EXPECT_EQ(Run(197), 0);
    EXPECT_EQ(ctx->routines.multipartParts, 1);
    Part(11, 0);
    EXPECT_EQ(Run(196), 0);
    EXPECT_EQ(Run(197), 1);  // the three parts of record 11
}

TEST_F(Multipart, ANewWindowStartsAfresh) {
    Part(11, 0);
    EXPECT_EQ(Run(195), 0);
    EXPECT_EQ(Run(196), 0);
    ResetMultipartState(ctx);
    EXPECT_EQ(Run(197), 0);
    ctx->sig.current = nullptr;
    EXPECT_EQ(Run(195), 0);
}

TEST_F(Multipart, ACutRecordFallsBackToItsOwnNumber) {
    Part(11, 40);
    WriteU16LE(ctx->sig.main.buffer, 0xFFFF);  // claims more than the slot holds
    EXPECT_EQ(Run(195), 0);
    EXPECT_EQ(ctx->routines.multipartRecord, 11u);
}

// The document routines on a Word document whose current macro is named
// (the context's own document state).
class DocumentRoutines : public Routines {
protected:
    DocumentState* d = nullptr;
    void SetUp() override {
        Routines::SetUp();
        d = ctx->document;
        ASSERT_NE(d, nullptr);
        d->container.kind = kKindWord;
        ctx->sig.object.objectClass = kClassDocument;
    }
    void Macro(const char* name) { CopyText(d->info.name, sizeof d->info.name, name); }
};

TEST_F(DocumentRoutines, CallsAreCountedAndTheSecondAccepts) {
    Macro("AutoOpen");
    EXPECT_EQ(Run(53), 0);
    EXPECT_EQ(ctx->routines.mark & 0x8000, 0x8000);
    EXPECT_EQ(Run(53), 1);
    EXPECT_EQ(ctx->routines.documentCalls, 2);
}

TEST_F(DocumentRoutines, TheSpareMacroAndTheRelativesWordSetNoMark) {
    Macro("AutoClose");
    EXPECT_EQ(Run(53), 0);
    EXPECT_EQ(Run(53), 0);
    Macro("AutoOpen");
    At(-2, {0x69, 0x03});  // 873
    EXPECT_EQ(Run(53), 0);
    EXPECT_EQ(ctx->routines.mark, 0);
    // A mark set earlier on the object still counts.
    ctx->routines.mark = 0x8000;
    EXPECT_EQ(Run(53), 1);
}

TEST_F(DocumentRoutines, ThePlaceOfTheHitIsNoted) {
    Macro("AutoExec");
    ctx->documents.containerCounter = 3;
    EXPECT_EQ(Run(55), 0);
    EXPECT_STREQ(ctx->documents.macroName, "AutoExec");
    EXPECT_EQ(ctx->documents.hitContainer, 3);
    EXPECT_TRUE(ctx->sig.pending.present);
}

// Document routines refuse every object that is not an open document.
TEST_F(Routines, DocumentRoutinesNeedADocument) {
    for (AvU16 n : {21, 53, 55}) EXPECT_EQ(Run(n), 0) << n;
    EXPECT_EQ(ctx->routines.mark, 0);
    EXPECT_FALSE(ctx->sig.pending.present);
}

}  // namespace
}  // namespace av
