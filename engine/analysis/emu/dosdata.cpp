// The DOS data areas and the interrupt table of the emulated machine, as they
// stand before a run.
#include <cstring>

#include "bytes.h"
#include "machine.h"

namespace av {

namespace {

constexpr AvU16 kInt21Handler = 0x0200;
constexpr AvU16 kInt13Handler = 0x0300;
constexpr AvU32 kCall5Entry = 0x00C0;
constexpr AvU32 kBiosMemorySize = 0x0413;
constexpr AvU16 kConventionalKb = 640;

// Offsets in the DOS list block (linear address - 0x700).
constexpr AvU32 kConHeader = 0x00;
constexpr AvU32 kThirdHeader = 0x12;
constexpr AvU32 kCheckWords = 0x30;
constexpr AvU32 kDriveBlock = 0x40;
constexpr AvU32 kWordBeforeList = 0x75;
constexpr AvU32 kListOfLists = 0x77;
constexpr AvU32 kNulHeader = kListOfLists + 0x22;

void WriteDeviceHeader(AvU8* h, AvU16 nextOffset, AvU16 nextSegment, AvU16 attribute, const char* name) {
    WriteU16LE(h, nextOffset);
    WriteU16LE(h + 2, nextSegment);
    WriteU16LE(h + 4, attribute);
    std::memcpy(h + 0x0A, name, 4);
}

void WriteVector(AvU8* low, int n, AvU16 segment, AvU16 offset) {
    WriteU16LE(low + 4 * n, offset);
    WriteU16LE(low + 4 * n + 2, segment);
}

}  // namespace

void InitEmulatedDosData(AvBuffer* ctx) {
    EmulatedDosData& d = ctx->emu.dos;
    std::memset(&d, 0, sizeof d);
    // The whole environment window: what a program wrote behind the
    // environment image must not reach a later run.
    std::memset(ctx->emu.envWindow, 0, sizeof ctx->emu.envWindow);

    // The last memory control block ('Z', owned by the program) and the PSP.
    AvU8* z = d.mcbPsp;
    z[0] = 'Z';
    WriteU16LE(z + 1, 0x1000);
    WriteU16LE(z + 3, 0x8FF0);
    AvU8* psp = d.mcbPsp + 16;
    WriteU16LE(psp, 0x20CD);
    WriteU16LE(psp + 2, 0xA000);
    WriteU16LE(psp + 6, 0xFFFF);
    WriteU16LE(psp + 0x16, 0x1000);
    std::memset(psp + 0x18, 0xFF, 20);
    WriteU16LE(psp + 0x2C, 0x0900);

    // The first memory control block, ending at segment 0xFFF.
    d.firstMcb[0] = 'M';
    WriteU16LE(d.firstMcb + 1, 8);
    WriteU16LE(d.firstMcb + 3, 0x0F98);

    AvU8* l = d.dosList;
    WriteU16LE(l + kWordBeforeList, 0x0066);
    WriteU16LE(l + kListOfLists, kDriveBlock);
    WriteU16LE(l + kListOfLists + 2, kStubSegment);
    WriteU16LE(l + kListOfLists + 8, 0x0000);
    WriteU16LE(l + kListOfLists + 10, kStubSegment);
    WriteDeviceHeader(l + kNulHeader, 0x0000, kStubSegment, 0x8004, "NUL ");
    WriteDeviceHeader(l + kConHeader, kThirdHeader, kStubSegment, 0x8002, "CON ");
    WriteDeviceHeader(l + kThirdHeader, 0xFFFF, kStubSegment, 0x4843, "IBM ");
    WriteU16LE(l + kThirdHeader + 6, 0x0030);
    WriteU16LE(l + kThirdHeader + 8, 0x0030);
    l[kDriveBlock] = 2;
    l[kDriveBlock + 1] = 0;
    WriteU16LE(l + kDriveBlock + 2, 512);
    WriteU16LE(l + kDriveBlock + 0x19, 0xFFFF);
    WriteU16LE(l + kCheckWords, 0x9090);
    WriteU16LE(l + kCheckWords + 2, 0x9090);
}

void InitEmulatedInterruptTable(AvBuffer* ctx) {
    // Laid out once, copied before every run.
    struct LowMemory {
        AvU8 bytes[kLowMemoryBytes];
    };
    static const LowMemory kInitial = [] {
        LowMemory m{};
        AvU8* low = m.bytes;
        for (int n = 0; n < 256; ++n) {
            const bool handled = n <= 0x5F || (n >= 0x68 && n <= 0x77);
            if (handled) WriteVector(low, n, kStubSegment, kDefaultHandler);
        }
        WriteVector(low, 0x21, kStubSegment, kInt21Handler);
        WriteVector(low, 0x13, kStubSegment, kInt13Handler);
        static const AvU8 kJumpToCall5[] = {0xEA, 0xF0, 0x01, 0x70, 0x00};
        std::memcpy(low + kCall5Entry, kJumpToCall5, sizeof kJumpToCall5);
        WriteU16LE(low + kBiosMemorySize, kConventionalKb);
        return m;
    }();
    std::memcpy(ctx->emu.lowMemory, kInitial.bytes, kLowMemoryBytes);
}

}  // namespace av
