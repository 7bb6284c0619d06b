// Helpers of the 32-bit emulator's tests, fuzzer and peer probe: a PE
// machine set up from code bytes, without a file behind it.
#pragma once

#include <cstring>

#include "context.h"
#include "emu32.h"
#include "machine.h"

namespace av::test {

constexpr AvU32 kTestImageBase = 0x00400000;
constexpr AvU32 kTestSection = kTestImageBase + 0x1000;  // the only section
constexpr AvU32 kTestSectionSize = 0x2000;
constexpr AvU32 kTestImageBytes = 0x1000;  // held in the first 8 pages

// Lays out a one-section image: the header entry, a section at 0x401000 of
// 0x2000 bytes whose first `size` bytes (at most 4 KB) are `bytes`, held in
// the page table from the start; the registers as SetupPeEmulation sets
// them with EIP = 0x401000. Pages beyond the held ones load as zeros.
inline void LoadPeImage(AvBuffer* ctx, const AvU8* bytes, AvU32 size) {
    EmulatorState& st = ctx->emu;
    PeEmulatorState& pe = ctx->emu32.pe;
    if (size > kTestImageBytes) size = kTestImageBytes;
    std::memset(ctx->workData, 0, kWorkDataSize);
    std::memcpy(ctx->workData, bytes, size);
    ctx->obj.file = AV_NO_FILE;
    ctx->obj.objectSize = 0x400 + kTestSectionSize;
    ctx->obj.emulationResult = 0;
    st.pageCount = 0;
    for (AvU32 at = 0; at < kTestImageBytes; at += kEmuPageSize)
        st.pages[st.pageCount++] = EmulatorPage{AvI32(kTestSection + at), kPageLoaded, AvU16(kEmuPageSize)};
    pe.imageBase = kTestImageBase;
    pe.map[0] = PeSectionEntry{kTestImageBase, 0, 0x400};
    pe.map[1] = PeSectionEntry{kTestSection, 0x400, kTestSectionSize};
    pe.mapCount = 2;
    pe.imageEnd = kTestSection + kTestSectionSize;
    std::memset(&pe.regs, 0, sizeof pe.regs);
    pe.regs.eip = kTestSection;
    pe.regs.general[kAX] = kTestSection;
    pe.regs.general[kSP] = pe.regs.general[kBP] = 0xFFFEFFE8;
    pe.regs.segment[kCS] = 0x137;
    pe.regs.segment[kES] = pe.regs.segment[kSS] = pe.regs.segment[kDS] = 0x13F;
    pe.regs.flags = 0x0A80;
    std::memset(ctx->workData + 0x3A00, 0, 1020);
}

// Copies n bytes of the machine's memory at a virtual address (zeros where
// nothing is mapped).
inline void ReadPeBytes(AvBuffer* ctx, AvU32 address, AvU8* out, AvU32 n) {
    for (AvU32 i = 0; i < n; ++i) {
        AvU16 page;
        const AvU8* p = MapPeAddress(ctx, address + i, kAccessRead, &page);
        out[i] = p ? p[0] : 0;
    }
}

}  // namespace av::test
