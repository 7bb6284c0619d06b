/*
 * Builds the path of an area's snapshot file from the host's directory and a fixed name, and opens
 * such a path for reading, updating or fresh creation.
 */
#include "snapshot_io.h"

#include <cstring>

#include "notify.h"
#include "port.h"
#include "snapshots.h"

namespace av {

namespace {

struct AreaName {
    AvU16 kind;
    const char* file;
};
constexpr AreaName kAreaNames[] = {
    {kAreaBiosFile, "BIOS.SIG"},     {kAreaDosFile, "DOS.SIG"},       {kAreaShell, "SHELL.SIG"},
    {kAreaMbr, "PARTSECT.SIG"},      {kAreaBootSector, "BOOTSECT.SIG"}, {kAreaCmos, "CMOS.SIG"},
    {kAreaInfo, "INFO.SIG"},
};

}  // namespace

// The kind must equal one table entry; a combination of bits finds none and fails before the host
// is asked.
bool AreaPath(AvBuffer* ctx, AvU16 kind, char* out) {
    const char* file = nullptr;
    for (const AreaName& a : kAreaNames)
        if (a.kind == kind) file = a.file;
    if (!file) return false;
    const char* dir = NotifyAskCriticalDir(ctx);
    size_t n = 0;
    if (dir) {
        while (n <= kMaxAreaPath && dir[n]) ++n;
        if (n > kMaxAreaPath) return false;
        std::memcpy(out, dir, n);
        // With n at 260 the separator still fits the 261-byte buffer, and the length check below
        // then rejects the path.
        if (n > 0 && out[n - 1] != '\\' && out[n - 1] != '/') out[n++] = '\\';
    }
    const size_t f = std::strlen(file);
    if (n + f > kMaxAreaPath) return false;
    std::memcpy(out + n, file, f + 1);
    return true;
}

// Only the final create reports failure, and by then the old file may be gone. An unlisted mode
// opens for reading.
AvFileHandle OpenAreaPath(const char* path, int mode) {
    if (mode == kAreaCreate) {
        PortMakeWritable(path);
        PortDeleteFile(path);
        return PortCreateNewFile(path);
    }
    if (mode == kAreaUpdate) return PortOpenForRepair(path);
    return PortOpenFileRead(path);
}

}  // namespace av
