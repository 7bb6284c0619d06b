// Helpers of the emulator's tests, fuzzer and peer probe: a machine set up
// for a program image given as bytes, without a file behind it.
#pragma once

#include <cstring>

#include "context.h"
#include "interp.h"
#include "machine.h"

namespace av::test {

// Lays out a COM-like program of `size` bytes (at most 4,096) in the work
// buffer as the file scan does for a small file: its pages, the load
// description, the registers of a COM start, the DOS data and the interrupt
// table. Object class 17 (or `cls`), budget 30, no file (pages beyond the
// image are never read).
inline void LoadProgramImage(AvBuffer* ctx, const AvU8* bytes, AvU32 size, AvU16 cls = kClassComLike) {
    EmulatorState& st = ctx->emu;
    if (size > 4096) size = 4096;
    std::memset(ctx->workData, 0, kWorkDataSize);
    std::memcpy(ctx->workData, bytes, size);
    ctx->obj.file = AV_NO_FILE;
    ctx->obj.objectSize = size;
    ctx->obj.emulationBudget = 30;
    ctx->obj.emulationResult = 0;
    std::memset(ctx->obj.heuristicFlags, 0, sizeof ctx->obj.heuristicFlags);
    ctx->sig.object.objectClass = cls;
    st.pageCount = 0;
    for (AvU32 at = 0; at < size; at += kEmuPageSize)
        st.pages[st.pageCount++] = EmulatorPage{AvI32(at), kPageLoaded, AvU16(kEmuPageSize)};
    st.relocationCount = st.headerRelocationCount = 0;
    st.loadStart = 0x10100;
    st.loadEnd = 0x10100 + AvI32(size);
    st.imageBias = -256;
    st.firstPass = true;
    EmulatorRegisters& r = st.regs;
    std::memset(&r, 0, sizeof r);
    r.general[kCX] = 0x00FF;
    r.general[kDX] = 0x1000;
    r.general[kSP] = 0xFFFE;
    r.general[kSI] = 0x0100;
    r.general[kDI] = 0xFFFE;
    for (AvU16& s : r.segment) s = 0x1000;
    r.flags = 0x0200;
    r.ip = 0x0100;
    InitEmulatedDosData(ctx);
    InitEmulatedInterruptTable(ctx);
}

}  // namespace av::test
