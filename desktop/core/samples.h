// Samples the engine callback keeps of what a scan found: copies of infected
// files (the answer to AvNotifyBackupFile) and saved boot sectors (the
// answer to AvNotifyDumpSector, BootSampleFile: the 512 bytes, no header).
//
// Names:
//  - a file sample is "<samples directory>\<last part of the file's path>";
//  - a boot sample, with the samples setting on, is "<samples directory>\<
//    name>.dmp", the name being the virus name's letters upper-cased (A to Z
//    only, at most 8); with the setting off it is "BOOT" and the sample
//    counter in two digits, in the current directory.
// A sample never replaces an earlier one: when the name is taken, a number
// is added ("EDIT.COM.001", "STONED-1.dmp", or the next counter value), and
// the file is created only when it does not exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "desk_files.h"

namespace av::desk {

constexpr uint8_t kSamplesOn = 1;
constexpr uint8_t kSamplesOff = 4;
constexpr size_t kBootSectorSize = 512;
constexpr size_t kSampleCopyBlock = 512;
constexpr size_t kSampleNameLetters = 8;
constexpr int kMaxSampleTries = 1000;

// Answers to the back-up notifications.
constexpr uint32_t kBackupDone = 0;
constexpr uint32_t kBackupFailed = 0xFFFF;

// The samples directory without one trailing backslash.
std::string SamplesDirectory(const char* directory);

// The letters of a virus name, upper-cased, at most 8; empty when it has none.
std::string BootSampleName(const char* virusName);

// True when `path` lies in the samples directory or below it: the directory
// (one trailing backslash aside) is longer than 3 characters and is, ignoring
// case, the leading whole components of the path ("C:\SAMPLES" holds
// "C:\SAMPLES\X" but not "C:\SAMPLES2").
bool InSamplesDirectory(const char* samplesDirectory, const char* path);

// Copies the infected file, open as `source` (the engine's handle; it stays
// open, at its end), into the samples directory. kBackupDone, or
// kBackupFailed when the setting is not on, the path or the directory is
// empty, no free name is found, or any read or write fails (a partial copy
// is removed).
uint32_t CopySample(DeskFiles& files, uint8_t samplesSetting, const char* samplesDirectory,
                    const char* infectedPath, DeskHandle source);

// Saves a boot sector. `takeNumber` gives the sample counter and raises it
// (it is asked once per name tried). kBackupFailed when the sector is
// missing, the setting is on and the virus name holds no letter (the counter
// is not raised), no free name is found, or the file cannot be written.
template <typename TakeNumber>
uint32_t SaveBootSample(DeskFiles& files, uint8_t samplesSetting, const char* samplesDirectory,
                        const char* virusName, const uint8_t* sector, TakeNumber&& takeNumber);

// The non-template part of SaveBootSample: writes the sector to `path` when
// no file of that name exists. 1 written, 0 the name is taken, -1 failed.
int WriteBootSampleFile(DeskFiles& files, const std::string& path, const uint8_t* sector);
std::string BootSamplePath(uint8_t samplesSetting, const char* samplesDirectory,
                           const std::string& sampleName, uint16_t number, int attempt);

template <typename TakeNumber>
uint32_t SaveBootSample(DeskFiles& files, uint8_t samplesSetting, const char* samplesDirectory,
                        const char* virusName, const uint8_t* sector, TakeNumber&& takeNumber) {
    if (!sector) return kBackupFailed;
    const bool on = samplesSetting == kSamplesOn;
    std::string name;
    if (on) {
        name = BootSampleName(virusName);
        if (name.empty()) return kBackupFailed;
        if (SamplesDirectory(samplesDirectory).empty()) return kBackupFailed;
    }
    for (int attempt = 0; attempt < kMaxSampleTries; ++attempt) {
        // Each sample named raises the counter; without the setting the
        // counter is the name, so a taken name moves on to the next number.
        uint16_t number = (attempt == 0 || !on) ? takeNumber() : 0;
        int rc = WriteBootSampleFile(files, BootSamplePath(samplesSetting, samplesDirectory, name,
                                                           number, attempt),
                                     sector);
        if (rc > 0) return kBackupDone;
        if (rc < 0) return kBackupFailed;
    }
    return kBackupFailed;
}

}  // namespace av::desk
