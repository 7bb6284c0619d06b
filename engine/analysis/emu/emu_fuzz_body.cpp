#include "emu_fuzz_body.h"

#include <cstring>

#include "bytes.h"
#include "emu_test_util.h"
#include "interp.h"
#include "later_seams.h"
#include "machine.h"
#include "verdicts.h"

namespace av {

namespace {

constexpr size_t kHeader = 11;
constexpr AvU32 kMaxImage = 4096;
constexpr AvU32 kBootFiller = 1024;

AvBuffer* Context() {
    static AvBuffer* ctx = [] {
        AvBuffer* c = nullptr;
        _DllAvInitialize(&c);
        return c;
    }();
    return ctx;
}

}  // namespace

void FuzzEmulatorOnce(const uint8_t* data, size_t size) {
    AvBuffer* ctx = Context();
    if (!ctx || size < kHeader) return;
    const AvU8 mode = data[0];
    AvU16 words[17] = {0, 0, 0, AvU16((mode & 8) ? 2 : 0), 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
    _DllAvSetFlags(ctx, words, 17);
    const AvU8* image = data + kHeader;
    AvU32 n = AvU32(size - kHeader);
    if (n > kMaxImage) n = kMaxImage;
    static const AvU16 kClasses[4] = {kClassComLike, kClassExe, kClassDevice, 33};
    const AvU16 cls = kClasses[mode & 3];
    EmulatorState& st = ctx->emu;
    if (cls == 33) {
        // A boot run: filler, then the sector, laid out as the boot scan does.
        AvU32 sector = n < 512 ? 512 : (n < 2048 ? 512 : 2048);
        ctx->sig.object.objectClass = cls;
        std::memset(ctx->workData, 0x63, kBootFiller);
        std::memset(ctx->workData + kBootFiller, 0, sector);
        std::memcpy(ctx->workData + kBootFiller, image, n < sector ? n : sector);
        ctx->obj.emulationBudget = 10;
        ctx->obj.emulationResult = 0;
        EmulateBootCode(ctx, sector);
        return;
    }
    test::LoadProgramImage(ctx, image, n, cls);
    if (mode & 0x40) ctx->obj.objectSize = 60000;
    EmulatorRegisters& r = st.regs;
    r.segment[kSS] = ReadU16LE(data + 1);
    r.general[kSP] = ReadU16LE(data + 3);
    r.segment[kDS] = ReadU16LE(data + 5);
    r.segment[kES] = ReadU16LE(data + 7);
    r.flags = ReadU16LE(data + 9);
    if (cls == kClassExe) {
        // Relocations taken from the image's first words.
        st.relocationCount = AvU16(n / 64);
        for (AvU16 i = 0; i < st.relocationCount; ++i) st.relocations[i] = AvI32(ReadU16LE(image + 2 * i)) * 3;
        st.headerRelocationCount = AvU16(st.relocationCount + (n ? (image[0] & 7) : 0));
        st.relocationTableOffset = AvU16(n / 2);
        ctx->obj.entryPointPosition = 0;
        for (int i = 0; i < st.pageCount; ++i) RelocateEmulatedPage(ctx, i);
    }
    st.firstPass = (mode & 4) != 0;
    st.singleStepSwitch = (mode & 0x10) != 0;
    st.trapState = (mode & 0x20) ? 1 : 0;
    st.trapPosition = AvI32(n / 2);
    st.trapWord = 0x9090;
    ctx->obj.emulationResult = RunDosEmulator(ctx);
    RescanWrittenPages(ctx);
    if (mode & 0x80) EvaluateDosHeuristics(ctx);
    st.trapState = 0;
    st.singleStepSwitch = false;
}

}  // namespace av
