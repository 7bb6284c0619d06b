// The byte format of the signature data file "VIRSIG.DAT" and of the update
// package appended to an older data file. Shared by the engine (loader,
// matcher, record decoder) and by our signature compiler (tools/sigc), so the
// two can never disagree on a constant.
//
// Data file (little-endian):
//   0  u16 data version (>= kEngineDataVersion)
//   2  u16 lowest engine version that can read it (<= kEngineDataVersion)
//   4  u16 free word: our compiler stores the word that makes the parity 0
//   6  u16 format mark (kFormatMark)
//   8  u16 a word returned by _DllAvGetDatVersion
//  10  u16 DOS date of the data
//  12  u16 signature count + 1 (count < kMaxSignatures)
//  14  u16 pool size + 1
//  16  u32 record index size in bytes
//  20  u32 records size in bytes
//  24  bucket table (4,096 u16, 1-based first signature, 0 = empty)
//      keys (u32 each), flag words (u16 each), chain (u16 each), pool,
//      record index (u32 offsets), records.
// The exclusive-or of all little-endian 16-bit words from offset 0 to the end
// of the records is 0 (an odd last byte counts as a word with high byte 0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace av::sigfmt {

constexpr uint16_t kEngineDataVersion = 2216;
constexpr uint16_t kFormatMark = 2;
constexpr size_t kHeaderSize = 24;
constexpr size_t kBucketCount = 4096;
constexpr size_t kBucketTableSize = kBucketCount * 2;
constexpr uint32_t kMaxSignatures = 0x4000;  // the count must stay below this

// Header field offsets.
constexpr size_t kOffVersion = 0;
constexpr size_t kOffMinEngine = 2;
constexpr size_t kOffParityWord = 4;
constexpr size_t kOffFormat = 6;
constexpr size_t kOffWord8 = 8;
constexpr size_t kOffDate = 10;
constexpr size_t kOffCount = 12;
constexpr size_t kOffPoolSize = 14;
constexpr size_t kOffIndexSize = 16;
constexpr size_t kOffRecordsSize = 20;

// Signature flag word.
enum : uint16_t {
    kCatCom = 0x0001,
    kCatExe = 0x0002,
    kCatOtherFile = 0x0004,
    kCatFiles = 0x0007,
    kCatFloppyBoot = 0x0008,
    kCatHardBoot = 0x0010,
    kCatBoot = 0x0018,
    kCatMemory = 0x0020,
    kCatDocument = 0x0040,
    kCatTestFile = 0x0100,
    kCatTrojan = 0x0200,
    kCatJoke = 0x0400,
    kCatDropper = 0x0800,
    kCatHeuristic = 0x1000,
    kCatDatabase = 0x2000,
    kCatSpecial = 0x3F00,
    kFlagPool = 0x8000,   // the key holds a pool offset
    kFlagDropped = 0xFFFF,  // after a filtered load
};

// Buckets: the first data byte and the low nibble of the second. The
// compiler keeps signatures out of the first and the last bucket, which a
// filtered load empties, and below this many per bucket.
constexpr uint16_t kFirstBucket = 0;
constexpr uint16_t kLastBucket = 4095;
constexpr int kMaxPerBucket = 500;
inline uint16_t BucketOf(uint8_t b0, uint8_t b1) { return uint16_t(b0 | ((b1 & 0x0F) << 8)); }

// Pool entry: flags byte at offset - 1, length byte at offset, then the
// pattern bytes. The pool size field is u16, the size + 1 must fit.
constexpr uint8_t kPoolSkip90 = 0x40;
constexpr uint32_t kMaxPoolSize = 0xFFFE;
constexpr int kMaxPoolPattern = 255;

// Masks. Names (and macro names of document repair entries) are stored with
// every byte exclusive-ored with kNameMask; pool patterns and masked further
// bytes with kPatternMask. A stored pattern byte that decodes to 0xFF opens
// a two-byte control code whose second byte is stored as is.
constexpr uint8_t kNameMask = 0x6B;
constexpr uint8_t kPatternMask = 0xD4;
constexpr uint8_t kControl = 0xFF;
constexpr uint8_t kCodeAny = '!';       // any data byte
constexpr uint8_t kCodeNotFF = '-';     // any data byte except 0xFF
constexpr uint8_t kCodeFF = 'F';        // the data byte 0xFF
constexpr uint8_t kCodeEmpty = 'S';     // consumes no data byte
constexpr int kSkip90Reach = 256;       // 0x90 skipping never runs further past the range

// Records: u16 length L of what follows (1..kMaxRecordLength), a 6-byte
// header, tagged fields up to kTagEnd.
constexpr uint16_t kMaxRecordLength = 1368;
constexpr size_t kRecordBufferSize = 1370;
constexpr size_t kRecordHeaderSize = 6;
enum : uint8_t {
    kTagChecks = 1,    // byte n, n bytes: further bytes, or a variant's checks
    kTagRoutine = 2,   // u16 per-virus routine number
    kTagName = 3,      // byte n, n masked name bytes with NUL; or u32 reference
    kTagRepair = 4,    // u16 n, n bytes repair data; or u32 reference
    kTagData = 5,      // u16 n, n bytes for per-virus routines
    kTagVariants = 6,  // byte k, k u32 references
    kTagEnd = 117,
};
// Header byte offsets and byte 5 bits.
constexpr size_t kHdrCategories = 0;
constexpr size_t kHdrInfo = 2;
constexpr size_t kHdrInfection = 3;  // u16
constexpr size_t kHdrFlags = 5;
enum : uint8_t {
    kRecHidden = 0x01,
    kRecNameByRef = 0x03,  // both bits
    kRecRepairByRef = 0x04,
    kRecVariant = 0x20,
    kRecSkip90 = 0x40,
    kRecMasked = 0x80,
};
constexpr int kMaxFurtherBytes = 99;
constexpr int kMaxNameLength = 100;    // including the NUL
constexpr int kMaxRepairLength = 1024;
constexpr int kMaxVariantChecks = 15;
constexpr int kMaxCheckBytes = 40;
constexpr uint32_t kNoRecord = 0xFFFFFFFF;  // a reference to nothing (-1)

// Update package: "UP", then 27-byte entries.
constexpr uint8_t kPackageMark0 = 'U';
constexpr uint8_t kPackageMark1 = 'P';
constexpr size_t kPackageEntrySize = 27;
constexpr uint8_t kEntryMore = 1;
constexpr uint8_t kEntryLast = 2;
constexpr size_t kPackageNameSize = 14;
constexpr size_t kOldHeaderSize = 34;
constexpr uint32_t kPackageBase = 8190;
constexpr uint32_t kChecksumPiece = 4096;

// The package offset from an older header (34 bytes).
inline uint32_t PackageOffset(const uint8_t* h) {
    auto u16 = [h](size_t o) { return uint32_t(h[o] | (h[o + 1] << 8)); };
    auto u32 = [h](size_t o) {
        return uint32_t(h[o]) | (uint32_t(h[o + 1]) << 8) | (uint32_t(h[o + 2]) << 16) | (uint32_t(h[o + 3]) << 24);
    };
    return kPackageBase + 24 * u16(12) + u16(14) + u32(16) + u16(20) + 8 * u16(22) + u32(24) + u16(28) + u16(30) +
           8 * u16(32);
}

// Adds one piece (at most kChecksumPiece bytes, starting at a piece
// boundary) to a package checksum: its whole little-endian words only.
inline uint32_t AddChecksumPiece(uint32_t sum, const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4)
        sum += uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8) | (uint32_t(p[i + 2]) << 16) | (uint32_t(p[i + 3]) << 24);
    return sum;
}

// Name order of the virus-name list: ASCII lower case taken as upper case,
// bytes compared as signed 8-bit values, a prefix first.
inline int CompareNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a == 0 || *b == 0) return *a == *b ? 0 : (*a == 0 ? -1 : 1);
        int ca = (*a >= 'a' && *a <= 'z') ? *a - 32 : *a;
        int cb = (*b >= 'a' && *b <= 'z') ? *b - 32 : *b;
        ca = int8_t(ca);
        cb = int8_t(cb);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
}

// Repair data: entry kinds, entry bits and position bases.
enum : uint8_t {
    kKindCom = 1,
    kKindExe = 2,
    kKindProgram = 3,
    kKindDocument = 4,
    kKindFloppy = 5,
    kKindHardBoot = 6,
    kKindBoot = 7,
    kKindMemory = 0x10,
    kEntryRoutine = 0x40,
    kEntryNoRepair = 0x80,
};
constexpr int kMaxPositionBase = 17;

}  // namespace av::sigfmt
