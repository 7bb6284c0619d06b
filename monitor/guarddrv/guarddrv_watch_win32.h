// The monitor driver's watching (Windows): ReadDirectoryChangesW on a
// completion port over every local fixed and removable drive that option
// word 0 selects (less the drives the installation's AV.INI names in
// [Driver] SkipDrives), a queue of changed files merged by path, and one
// scanner thread that scans each file with the installation's engine once
// its writer has let go and hands infected ones to the server for delivery.
#pragma once

#include <cstdint>

#include "monitor_driver_blocks.h"
#include "standin_protocol.h"

namespace av {

struct DriverWatchHooks {
    // True when a detection could be delivered now (a registration, no pause).
    bool (*deliverable)() = nullptr;
    // Delivers one detection; kInjectTaken, kInjectNotTaken or
    // kInjectNotDelivered (then the file is scanned again later).
    uint32_t (*deliver)(const InjectRequest& detection) = nullptr;
    // The engine or data were loaded again (an update): their versions.
    void (*versionsChanged)(const DriverVersionBlock& versions) = nullptr;
};

// Loads the engine and data from `programDir` (ending in '\\') and starts
// the threads; false when the engine cannot be loaded. `versions` gets the
// engine's and the data's versions and dates. The engine is loaded from a
// copy (GUARDDRV.EN1 or .EN2), so SCANENG.DLL is never held; when
// SCANENG.DLL or VIRSIG.DAT change, the pair is loaded again within a few
// seconds and takes over (a pair that does not load leaves the old in use).
bool StartDriverWatch(const char* programDir, const DriverWatchHooks& hooks, DriverVersionBlock* versions);

// New options: the drives of word 0 are watched, word 1 bit 0 chooses
// every file or programs and documents only. Returns once the drives are
// watched as asked.
void DriverWatchSetOptions(const DriverOptionBlock& options);

// Something that held delivery back has changed (a resume, a registration).
void DriverWatchWake();

// Before an end: with nothing queued the next start need not look for
// missed changes; with files still queued (nobody to deliver to) the state
// file keeps the time before which all was handled. A run that ends
// otherwise leaves its state file (GUARDDRV.STA), and the next one walks the
// watched drives for files written since the time in it. The driver never
// queues its own files (GUARDDRV.* in its folder, the scan trace), so an
// idle driver writes nothing.
void DriverWatchCleanEnd();

// Appends a line to the driver's log (GUARDDRV.LOG in its folder).
void DriverLog(const char* format, ...);

}  // namespace av
