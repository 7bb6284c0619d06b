// The boot image of an El Torito CD: the boot record among the volume
// descriptors names the boot catalog, whose default entry names the image.
#include <cstring>

#include "bootscan.h"
#include "bytes.h"
#include "outcome.h"
#include "port.h"

namespace av {

namespace {

constexpr AvU32 kCdBlockSize = 2048;
// The volume descriptors start at block 16.
constexpr AvU32 kFirstDescriptor = 16;
// Descriptors read at most: a set ends long before (a CD has a handful).
constexpr int kMaxDescriptors = 64;
constexpr AvU32 kStandardIdOffset = 1;
constexpr char kStandardId[] = "CD001";
constexpr AvU8 kBootRecordType = 0;
constexpr AvU8 kSetTerminatorType = 255;
// Boot record: the catalog's block.
constexpr AvU32 kCatalogPointerOffset = 0x47;
// Catalog: the default entry follows the 32-byte validation entry.
constexpr AvU32 kDefaultEntryOffset = 0x20;
constexpr AvU8 kBootable = 0x88;
constexpr AvU32 kLoadBlockOffset = kDefaultEntryOffset + 8;
// A block number whose sector number (block + 1) does not fit 32 bits.
constexpr AvU32 kUnaddressable = 0xFFFFFFFFu;

// Reads one logical block of the CD into `out`. A failure keeps its code
// as DeviceStatus.
bool ReadCdBlock(AvBuffer* ctx, char letter, AvU32 block, AvU8* out) {
    if (block == kUnaddressable) {
        ctx->fullError.deviceStatus = AV_ERR_FAILED;
        return false;
    }
    // The port layer counts CD sectors from 1.
    const int r = PortReadCdSector(ctx, out, block + 1, AvU16(kCdBlockSize), letter, AV_NO_FILE);
    ctx->fullError.deviceStatus = AvU16(r);
    return r == 0;
}

}  // namespace

AvU16 ScanCdBoot(AvBuffer* ctx, char letter) {
    BeginBootObject(ctx, 36, SectorPlace{0, 0, 0});
    AvU8* block = ctx->workData;
    auto failed = [ctx]() {
        ctx->objectStatus = AV_STATUS_SCAN_ERROR;
        return ctx->objectStatus;
    };

    AvU32 catalog = 0;
    bool haveCatalog = false;
    for (int i = 0; i < kMaxDescriptors && !haveCatalog; ++i) {
        if (!ReadCdBlock(ctx, letter, kFirstDescriptor + AvU32(i), block)) return failed();
        if (std::memcmp(block + kStandardIdOffset, kStandardId, sizeof kStandardId - 1) != 0) break;
        if (block[0] == kBootRecordType) {
            catalog = ReadU32LE(block + kCatalogPointerOffset);
            haveCatalog = true;
        } else if (block[0] == kSetTerminatorType) {
            break;
        }
    }
    if (!haveCatalog) return 0;  // not a bootable CD

    if (!ReadCdBlock(ctx, letter, catalog, block)) return failed();
    if (block[kDefaultEntryOffset] != kBootable) return 0;
    // The image the default entry names; an entry that names no block (or
    // the catalog itself) means the block after the catalog.
    AvU32 image = ReadU32LE(block + kLoadBlockOffset);
    if (image == 0 || image == catalog) image = catalog + 1;
    if (!ReadCdBlock(ctx, letter, image, block)) return failed();

    ScanBootSector(ctx, kCdBlockSize);
    ReportObjectResult(ctx);
    CountBootObject(ctx, kCdBlockSize);
    return ctx->objectStatus;
}

}  // namespace av
