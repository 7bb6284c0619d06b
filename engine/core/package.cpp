// The update package appended to an older data file.
#include <cctype>
#include <cstring>

#include "bytes.h"
#include "context_ops.h"
#include "datafile.h"
#include "datafile_internal.h"
#include "port.h"
#include "sigformat.h"

namespace av {

namespace {

using namespace sigfmt;

constexpr size_t kPathSize = 300;

bool SameNameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    // The loop ends at the shorter name's end, so equality here requires both to have ended: a
    // name that is only a prefix of the other does not match.
    return *a == *b;
}

bool IsDeviceName(const char* name) {
    char stem[kPackageNameSize + 1];
    size_t n = 0;
    // Only the part before the first dot is compared, because Windows treats a device name with an
    // extension as the device: "con.txt" gives the stem "CON" and is refused.
    while (name[n] && name[n] != '.' && n < kPackageNameSize) {
        stem[n] = char(std::toupper(static_cast<unsigned char>(name[n])));
        ++n;
    }
    stem[n] = 0;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices)
        if (std::strcmp(stem, d) == 0) return true;
    if (n == 4 && (std::strncmp(stem, "COM", 3) == 0 || std::strncmp(stem, "LPT", 3) == 0) && stem[3] >= '0' &&
        stem[3] <= '9')
        return true;
    return false;
}

// Sums the data's whole little-endian words in 4,096-byte pieces.
bool ChecksumData(AvFileHandle f, AvU32 at, AvU32 length, AvU8* piece, AvU32* sum) {
    if (PortSeekFile(f, at, kSeekSet) != int64_t(at)) return false;
    AvU32 total = 0;
    // A length of 5,000 is read as 4,096 and then 904 bytes. The full pieces have an even size, so
    // no word is split between two of them. *sum is written only once all the data has been read.
    for (AvU32 done = 0; done < length;) {
        const AvU32 n = length - done < kChecksumPiece ? length - done : kChecksumPiece;
        if (PortReadFile(f, piece, n) != n) return false;
        total = AddChecksumPiece(total, piece, n);
        done += n;
    }
    *sum = total;
    return true;
}

// Copies the entry's data into a new temporary file in the data directory;
// its name goes to `temp`. False leaves no temporary file behind.
bool ExtractToTemp(AvBuffer* ctx, AvFileHandle f, AvU32 at, AvU32 length, AvU8* piece, char* temp) {
    char dir[kPathSize];
    if (!ComposeDataPath(ctx, "", dir, sizeof dir)) return false;
    AvFileHandle out = PortCreateTempFile(dir, temp, kPathSize);
    if (out == AV_NO_FILE) return false;
    bool ok = PortSeekFile(f, at, kSeekSet) == int64_t(at);
    for (AvU32 done = 0; ok && done < length;) {
        const AvU32 n = length - done < kChecksumPiece ? length - done : kChecksumPiece;
        ok = PortReadFile(f, piece, n) == n && PortWriteFile(out, piece, n) == n;
        done += n;
    }
    // A failed close counts as a failed copy, since write errors can surface that late. Closing
    // comes before the delete because Windows may refuse to remove an open file.
    if (PortCloseFile(out) != 0) ok = false;
    if (!ok) PortDeleteFile(temp);
    return ok;
}

}  // namespace

bool IsBarePackageName(const AvU8* name, size_t size) {
    // The terminator must lie within the field; the string functions used further down rely on it.
    const void* nul = std::memchr(name, 0, size);
    if (!nul) return false;
    const size_t n = size_t(static_cast<const AvU8*>(nul) - name);
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i) {
        const AvU8 c = name[i];
        if (c < 0x20 || std::strchr("<>:\"/\\|?*", c)) return false;
    }
    // Windows drops trailing dots and blanks, so "CON." would be a device and
    // "." or ".." a directory.
    if (name[n - 1] == '.' || name[n - 1] == ' ') return false;
    return !IsDeviceName(reinterpret_cast<const char*>(name));
}

// Walks the package's entries in order, checking each one's name and checksum before its data is
// extracted and moved over the target. Returns 0 when the data file is not older than the engine,
// when no package mark is found, or when the last entry has been applied. Files replaced before a
// failing entry stay replaced, but the data file keeps its old contents.
AvU16 ApplyUpdatePackage(AvBuffer* ctx) {
    AvFileHandle f = PortOpenDataFile(ctx, 1);
    if (f == AV_NO_FILE) return AV_ERR_DATA_OPEN;
    AvU8 h[kOldHeaderSize];
    const AvU32 got = PortReadFile(f, h, sizeof h);
    // The length test comes first because the version word is not filled in after a shorter read.
    if (got < 2 || ReadU16LE(h) >= ctx->engineVersion) {
        PortCloseFile(f);
        return got < 2 ? AvU16(AV_ERR_BAD_DATA) : AvU16(0);
    }
    const int64_t size = PortGetFileSize(f);
    const AvU32 base = got == sizeof h ? PackageOffset(h) : 0;
    AvU8 mark[2];
    // The 64-bit sum keeps a base near 4 GB from wrapping round and passing the size test.
    if (got != sizeof h || size < 0 || uint64_t(base) + 2 > uint64_t(size) ||
        PortSeekFile(f, base, kSeekSet) != int64_t(base) || PortReadFile(f, mark, 2) != 2) {
        PortCloseFile(f);
        return AV_ERR_BAD_DATA;
    }
    if (mark[0] != kPackageMark0 || mark[1] != kPackageMark1) {
        PortCloseFile(f);
        return 0;
    }

    AvU8* piece = ctx->work;  // 4,096 bytes of the work buffer
    char dataTemp[kPathSize] = "";
    char temp[kPathSize];
    // Every break out of the loop leaves this failure in place; only a completed last entry sets
    // 0.
    AvU16 result = AV_ERR_FAILED;
    for (uint64_t pos = uint64_t(base) + 2;; pos += kPackageEntrySize) {
        AvU8 e[kPackageEntrySize];
        if (pos + kPackageEntrySize > uint64_t(size) || PortSeekFile(f, int64_t(pos), kSeekSet) != int64_t(pos) ||
            PortReadFile(f, e, sizeof e) != sizeof e)
            break;
        const AvU8 type = e[0];
        if (type != kEntryMore && type != kEntryLast) break;
        const AvU8* name = e + 1;
        if (!IsBarePackageName(name, kPackageNameSize)) break;
        // Data offsets count from the package mark, not from the start of the file: with base 1000
        // and a stored offset of 500, the data starts at 1500.
        const uint64_t at = uint64_t(base) + ReadU32LE(e + 15);
        const AvU32 length = ReadU32LE(e + 19);
        AvU32 sum = 0;
        if (at + length > uint64_t(size) || !ChecksumData(f, AvU32(at), length, piece, &sum) ||
            sum != ReadU32LE(e + 23))
            break;
        if (!ExtractToTemp(ctx, f, AvU32(at), length, piece, temp)) break;
        const char* target = reinterpret_cast<const char*>(name);
        if (SameNameIgnoringCase(target, DataFileName(ctx))) {
            // The data file is read right now: it is replaced last.
            if (dataTemp[0]) PortDeleteFile(dataTemp);
            CopyText(dataTemp, sizeof dataTemp, temp);
        } else {
            char path[kPathSize];
            if (!ComposeDataPath(ctx, target, path, sizeof path) || PortReplaceFile(temp, path) != 0) {
                PortDeleteFile(temp);
                break;
            }
        }
        if (type == kEntryLast) {
            result = 0;
            break;
        }
    }
    // The handle must be closed before the data file is replaced below, as it is open on that same
    // file.
    PortCloseFile(f);
    if (dataTemp[0]) {
        char path[kPathSize];
        // A held data file is installed only if the whole package succeeded; otherwise its
        // temporary file is discarded.
        if (result != 0 || !ComposeDataPath(ctx, DataFileName(ctx), path, sizeof path) ||
            PortReplaceFile(dataTemp, path) != 0) {
            PortDeleteFile(dataTemp);
            if (result == 0) result = AV_ERR_FAILED;
        }
    }
    return result;
}

}  // namespace av
