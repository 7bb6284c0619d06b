// What the two snapshot variants share: the snapshot files' names and
// paths, whole transfers, and the area order of a data stream.
#pragma once

#include <cstddef>

#include "context.h"
#include "snapshot_record.h"

namespace av {

// Paths of snapshot files are at most this long.
constexpr size_t kMaxAreaPath = 260;

// The areas in the order of a data stream (and of a save).
constexpr AvU16 kStreamOrder[] = {kAreaCmos, kAreaMbr, kAreaBootSector, kAreaBiosFile, kAreaDosFile, kAreaShell};

// The index (0 BIOS, 1 DOS, 2 shell) of a system file's kind.
inline int FileIndex(AvU16 kind) { return kind == kAreaBiosFile ? 0 : kind == kAreaDosFile ? 1 : 2; }

// The path of a kind's snapshot file in the directory the host names (its
// answer to AvNotifyAskCriticalDir; the current directory without one) into
// `out` (kMaxAreaPath + 1 bytes); false for an unknown kind or a path longer
// than 260 characters.
bool AreaPath(AvBuffer* ctx, AvU16 kind, char* out);
// Opens a snapshot file by path in an OpenAreaFile mode.
AvFileHandle OpenAreaPath(const char* path, int mode);

// Writes back the areas of `kinds` that the record holds, from their
// snapshot files, or, with a `stream` other than -1, from the data stream
// at its current position. The kinds written back.
AvU16 RestoreAreas(AvBuffer* ctx, AvU16 kinds, const SnapshotRecord& r, AvFileHandle stream);

}  // namespace av
