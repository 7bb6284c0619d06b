// Name helpers of the DOS emulation and byte copies to and from emulated
// memory.
#include <cstring>

#include "dosint.h"
#include "machine.h"

namespace av {

namespace {
// The limit keeps each helper from scanning past 30 characters even when a name has no terminator
// in that span.
constexpr int kNameScan = 30;  // characters the name helpers look at
}

// Changes the buffer in place; characters from index 30 on keep their case.
void UppercaseName(char* name) {
    for (int i = 0; i < kNameScan && name[i]; ++i)
        if (name[i] >= 'a' && name[i] <= 'z') name[i] = char(name[i] - 'a' + 'A');
}

const char* FileNamePart(const char* path) {
    // The bounded length check comes first, since strrchr needs a terminator; 29 characters pass,
    // 30 do not.
    const size_t n = strnlen(path, kNameScan);
    if (n >= size_t(kNameScan)) return path;
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

const char* FileExtension(const char* name) {
    int i = 0;
    // The first dot counts, so "A.B.COM" yields "B.COM".
    for (; i < kNameScan && name[i]; ++i)
        if (name[i] == '.') return name + i + 1;
    return name + i;
}

// Each round maps the address anew, because neighbouring emulated pages need not be neighbours in
// host memory.
void ReadEmulatedBytes(AvBuffer* ctx, AvU32 linear, AvU8* out, AvU32 n) {
    while (n) {
        AvU16 page;
        const AvU8* p = MapEmulatedAddress(ctx, linear, kAccessRead, &page);
        // The first unmapped byte zeroes the whole remainder, even if later pages are mapped.
        if (!p) {
            std::memset(out, 0, n);
            return;
        }
        AvU32 chunk = BytesToPageEnd(ctx, page, p);
        // A zero count would make the loop spin forever.
        if (chunk == 0) chunk = 1;
        if (chunk > n) chunk = n;
        std::memcpy(out, p, chunk);
        out += chunk;
        linear += chunk;
        n -= chunk;
    }
}

void WriteEmulatedBytes(AvBuffer* ctx, AvU32 linear, const AvU8* in, AvU32 n) {
    while (n) {
        AvU16 page;
        AvU8* p = MapEmulatedAddress(ctx, linear, kAccessWrite, &page);
        if (!p) return;
        AvU32 chunk = BytesToPageEnd(ctx, page, p);
        if (chunk == 0) chunk = 1;
        if (chunk > n) chunk = n;
        std::memcpy(p, in, chunk);
        MarkBytesWritten(ctx, page, p, chunk);
        in += chunk;
        linear += chunk;
        n -= chunk;
    }
}

}  // namespace av
