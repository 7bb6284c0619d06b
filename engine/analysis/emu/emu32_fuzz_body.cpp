/*
 * Feeds one fuzz input to the 32-bit emulator, either as a program file written to a temporary
 * drive or as registers and code placed straight in memory. Both ways share one engine context,
 * built on the first call and kept for later inputs, so each way lays its machine out again before
 * running. The host callback bounds the run through a round limit taken from the mode byte.
 */
#include "emu32_fuzz_body.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>

#include "bytes.h"
#include "emu32.h"
#include "emu32_test_util.h"
#include "later_seams.h"
#include "object.h"
#include "port.h"

namespace av {

namespace {

constexpr size_t kRegisterBytes = 36;

// Rounds the host lets a run have before it answers "stop" (most inputs
// loop; without a stop each would run all 500 rounds).
AvUPtr gRoundLimit = 4;

AvUPtr HostProc(AvNativeWindow*, AvU32, AvUPtr code, AvUPtr lParam) {
    if (code != AvNotifyIdle) return 0;
    const AvUPtr round = _DllAvDllGetExtraLParam(reinterpret_cast<AvBuffer*>(lParam));
    return round >= gRoundLimit ? 0x8000 : 0;
}

struct Setup {
    std::string root;
    AvBuffer* ctx = nullptr;
    AvNativeWindow window{};
    Setup() {
        char tmpl[] = "/tmp/avfuzzemu32XXXXXX";
        root = mkdtemp(tmpl);
        PortSetNativeDrive('F', root.c_str(), AV_DRIVE_FIXED);
        if (_DllAvInitialize(&ctx) != 0) std::abort();
        window.proc = &HostProc;
        _DllAvDllSetWindowHandle(ctx, reinterpret_cast<AvWindow>(&window), "F:\\");
    }
};

void RunFile(Setup& s, const uint8_t* data, size_t size) {
    AvBuffer* ctx = s.ctx;
    std::ofstream(s.root + "/P.EXE", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    ResetObjectState(ctx);
    ctx->obj.file = PortOpenFileRead("F:\\P.EXE");
    if (ctx->obj.file == AV_NO_FILE) return;
    ctx->obj.objectSize = AvU32(size);
    ctx->sig.object.objectClass = kClassExe;
    ctx->sig.object.categoryMask = 7;
    // A file too short for the DOS head gets offset 0, so its own first bytes serve as the header.
    const AvU32 at = size >= 0x40 ? ReadU16LE(data + 0x3C) : 0;
    // Cleared first, so a short file leaves zeros behind its header, not bytes of the previous
    // input.
    std::memset(NewHeaderBytes(ctx), 0, kNewHeaderBytes);
    if (at < size) {
        const size_t n = size - at < kNewHeaderBytes ? size - at : kNewHeaderBytes;
        std::memcpy(NewHeaderBytes(ctx), data + at, n);
    }
    if (SetupPeEmulation(ctx)) {
        RunPeEmulation(ctx);
        RescanPePages(ctx);
    }
    PortCloseFile(ctx->obj.file);
    ctx->obj.file = AV_NO_FILE;
}

}  // namespace

void FuzzEmu32Once(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return;
    // Bits 2-4 give 1 to 8 rounds: 0x1C gives 1 + 7 = 8.
    gRoundLimit = 1 + ((data[0] >> 2) & 7);
    if (data[0] & 1) return RunFile(setup, data + 1, size - 1);
    if (size < 1 + kRegisterBytes) return;
    AvBuffer* ctx = setup.ctx;
    test::LoadPeImage(ctx, data + 1 + kRegisterBytes, AvU32(size - 1 - kRegisterBytes));
    // Set after LoadPeImage, which resets the registers; EIP keeps its value from there.
    PeRegisters& r = ctx->emu32.pe.regs;
    for (int i = 0; i < 8; ++i) r.general[i] = ReadU32LE(data + 1 + 4 * i);
    r.flags = AvU16(ReadU32LE(data + 1 + 32));
    // An arbitrary ESP seldom falls in the 1,020-byte stack window, so bit 1 puts it inside.
    if (data[0] & 2) r.general[kSP] = 0xFFFEFFE8;
    RunPeEmulator(ctx);
}

}  // namespace av
