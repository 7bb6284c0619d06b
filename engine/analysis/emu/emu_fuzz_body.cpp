#include "emu_fuzz_body.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// What a run leaves behind that the two ways of running must agree on.
struct Outcome {
    AvU16 exit = 0;
    EmulatorRegisters regs{};
    AvU32 instructions = 0, clock = 0;
    AvU16 result = 0, budget = 0, pageCount = 0, trapState = 0;
    bool secondPass = false, bait = false;
    std::vector<EmulatorPage> pages;
    std::vector<AvU8> memory;  // the pages, the low memory, the DOS areas and the environment window
    std::vector<AvU8> flags;

    bool operator==(const Outcome& o) const {
        return exit == o.exit && std::memcmp(&regs, &o.regs, sizeof regs) == 0 && instructions == o.instructions &&
               clock == o.clock && result == o.result && budget == o.budget && pageCount == o.pageCount &&
               trapState == o.trapState && secondPass == o.secondPass && bait == o.bait &&
               std::equal(pages.begin(), pages.end(), o.pages.begin(), o.pages.end(),
                          [](const EmulatorPage& a, const EmulatorPage& b) {
                              return a.fileOffset == b.fileOffset && a.flags == b.flags && a.validLength == b.validLength;
                          }) &&
               memory == o.memory && flags == o.flags;
    }
};

Outcome Capture(const AvBuffer* ctx, AvU16 exit, const EmulatorRegisters& regs) {
    const EmulatorState& st = ctx->emu;
    Outcome o;
    o.exit = exit;
    o.regs = regs;
    o.instructions = st.instructionCount;
    o.clock = st.emulatedClock;
    o.result = ctx->obj.emulationResult;
    o.budget = ctx->obj.emulationBudget;
    o.pageCount = st.pageCount;
    o.trapState = st.trapState;
    o.secondPass = st.secondPassWanted;
    o.bait = st.baitOpened;
    o.pages.assign(st.pages, st.pages + st.pageCount);
    o.memory.assign(ctx->workData, ctx->workData + AvU32(st.pageCount) * kEmuPageSize);
    o.memory.insert(o.memory.end(), st.lowMemory, st.lowMemory + sizeof st.lowMemory);
    const AvU8* dos = reinterpret_cast<const AvU8*>(&st.dos);
    o.memory.insert(o.memory.end(), dos, dos + sizeof st.dos);
    o.memory.insert(o.memory.end(), st.envWindow, st.envWindow + kEnvWindowBytes);
    o.flags.assign(ctx->obj.heuristicFlags, ctx->obj.heuristicFlags + sizeof ctx->obj.heuristicFlags);
    return o;
}

// Runs `run` twice from the same machine, through the interpreter's short
// path and through its full cycle only; `agreed` is cleared when the two
// disagree (the short path must be the full cycle, only faster). The
// machine is left as the full cycle left it; its exit code is returned.
template <typename Run>
AvU16 RunBothWays(AvBuffer* ctx, bool* agreed, Run run) {
    static std::vector<AvU8> work;
    static EmulatorState* saved = new EmulatorState;
    static ObjectState* savedObject = new ObjectState;
    work.assign(ctx->workData, ctx->workData + kWorkDataSize);
    *saved = ctx->emu;
    *savedObject = ctx->obj;
    EmulatorRegisters regs{};
    ctx->emu.fullCycle = false;
    AvU16 exit = run(&regs);
    const Outcome shortPath = Capture(ctx, exit, regs);
    std::memcpy(ctx->workData, work.data(), kWorkDataSize);
    ctx->emu = *saved;
    ctx->obj = *savedObject;
    ctx->emu.fullCycle = true;
    exit = run(&regs);
    ctx->emu.fullCycle = false;
    if (!(Capture(ctx, exit, regs) == shortPath)) *agreed = false;
    return exit;
}

// Every run starts from the same machine, whatever ran before on the
// handle: once laid out, the fixed areas (DOS data, interrupt table,
// environment window) are those of a new handle.
bool StartsFromANewMachine(const AvBuffer* ctx) {
    static const EmulatorState* fresh = [] {
        AvBuffer* c = nullptr;
        _DllAvInitialize(&c);
        InitEmulatedDosData(c);
        InitEmulatedInterruptTable(c);
        auto* copy = new EmulatorState(c->emu);
        _DllAvTerminate(c);
        return copy;
    }();
    const EmulatorState& st = ctx->emu;
    return std::memcmp(&st.dos, &fresh->dos, sizeof st.dos) == 0 &&
           std::memcmp(st.lowMemory, fresh->lowMemory, sizeof st.lowMemory) == 0 &&
           std::memcmp(st.envWindow, fresh->envWindow, sizeof st.envWindow) == 0;
}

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
    if (!RunEmulatorInput(data, size)) std::abort();
}

bool RunEmulatorInput(const uint8_t* data, size_t size) {
    AvBuffer* ctx = Context();
    bool agreed = true;
    if (!ctx || size < kHeader) return agreed;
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
        RunBothWays(ctx, &agreed, [&](EmulatorRegisters* regs) {
            const AvU16 result = EmulateBootCode(ctx, sector);
            *regs = ctx->emu.regs;
            return result;
        });
        return agreed;
    }
    test::LoadProgramImage(ctx, image, n, cls);
    if (!StartsFromANewMachine(ctx)) agreed = false;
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
    ctx->obj.emulationResult = RunBothWays(ctx, &agreed, [&](EmulatorRegisters* regs) { return RunDosEmulator(ctx, regs); });
    RescanWrittenPages(ctx);
    if (mode & 0x80) EvaluateDosHeuristics(ctx);
    st.trapState = 0;
    st.singleStepSwitch = false;
    return agreed;
}

}  // namespace av
