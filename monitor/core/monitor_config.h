// The monitor's three settings, where they live in the registry, the
// option block the monitor driver gets from them, and the logic of the two
// property pages that change them.
//
// Registry: HKEY_CURRENT_USER, "<root>\<product name>\Tarvine configuration"
// (root "Software"; the product name as ConvertProductName gives it), three
// REG_DWORD values:
//   "How to handle virus"  1 prompt, 2 delete, 3 cure, 4 ignore   default 1
//   "What files to scan"   bit set, below                         default 31
//   "Check floppy"         1: warn about a diskette at shutdown   default 1
// "What files to scan" as the Detection page writes it: bit 0 the floppy
// boot-sector check box; bits 1 and 2 always; bits 3 and 4 "Scan all files".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor_driver_blocks.h"

namespace mon {

inline constexpr const char* kRegistryRoot = "Software";
inline constexpr const char* kConfigKeyName = "Tarvine configuration";
inline constexpr const char* kValueHowToHandle = "How to handle virus";
inline constexpr const char* kValueWhatFiles = "What files to scan";
inline constexpr const char* kValueCheckFloppy = "Check floppy";

inline constexpr uint32_t kDefaultHowToHandle = 1;
inline constexpr uint32_t kDefaultWhatFiles = 31;
inline constexpr uint32_t kDefaultCheckFloppy = 1;

enum : uint32_t {
    kScanFloppyBoot = 0x01,
    kScanAlways = 0x06,    // bits 1 and 2
    kScanAllFiles = 0x18,  // bits 3 and 4
};

struct MonitorConfig {
    uint32_t howToHandle = kDefaultHowToHandle;
    uint32_t whatFilesToScan = kDefaultWhatFiles;
    uint32_t checkFloppy = kDefaultCheckFloppy;
};

// The registry as the configuration uses it: one key open at a time,
// relative to HKEY_CURRENT_USER.
class ConfigRegistry {
public:
    virtual ~ConfigRegistry() = default;
    // Opens the key for reading values; false when it does not open.
    virtual bool OpenForRead(const std::string& path) = 0;
    // Creates or opens the key for writing; false when it cannot be made.
    virtual bool CreateForWrite(const std::string& path) = 0;
    // The type (REG_* code) and bytes of a value of the open key (at most
    // `maxSize`); false when the value is missing or larger.
    virtual bool QueryValue(const char* name, uint32_t* type, std::vector<uint8_t>& data, size_t maxSize) = 0;
    virtual bool SetDword(const char* name, uint32_t value) = 0;
    virtual void Close() = 0;
};

// "<root>\<productName>\Tarvine configuration".
std::string ConfigKeyPath(const char* root, const char* productName);

// The registry's value types the configuration accepts: a number stored as
// REG_DWORD, or as four REG_BINARY bytes (as a hand-made .reg file may have
// it). A text, a multi-string or a value of another size is not a number.
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// The defaults, then each value of the key that is a four-byte number of
// the types above; a missing key or value, one of another size or another
// type keeps its default.
MonitorConfig ReadMonitorConfig(ConfigRegistry& registry, const std::string& path);

// Creates or opens the key and writes the three values; false when the key
// cannot be made or a value cannot be written (nothing is reported to the
// user).
bool WriteMonitorConfig(ConfigRegistry& registry, const std::string& path, const MonitorConfig& config);

// The option block for "What files to scan": word 0 all drives, less A: and
// B: (its two lowest bits) without bit 0; word 1 all file kinds, less bit 0
// without bit 4, bit 1 without bit 1, bit 10 without bit 2, bit 11 without
// bit 3; word 2 is reserved and 0.
av::DriverOptionBlock BuildDriverOptions(uint32_t whatFilesToScan);

// The "Actions" page (dialog 8): radio buttons 101-104 for "How to handle
// virus" 1-4 (0: none checked) and check box 105 for "Check floppy".
struct ActionsPage {
    enum : int { kFirstRadio = 101, kLastRadio = 104, kCheckBox = 105 };
    int radio = 0;
    bool checkFloppy = false;

    static ActionsPage FromConfig(const MonitorConfig& config);
    // The page's controls after a click on 101-105; true when the kept
    // state changed (the sheet is told).
    bool Update(int checkedRadio, bool boxTicked);
    // The page's values into the configuration.
    void Apply(MonitorConfig& config) const;
};

// The "Detection" page (dialog 11): radio buttons 101 "Scan all files" and
// 102 "Scan program and doc files", check box 103 (floppy boot sector).
struct DetectionPage {
    enum : int { kAllFiles = 101, kProgramFiles = 102, kCheckBox = 103 };
    int radio = kAllFiles;
    bool floppyBoot = false;

    static DetectionPage FromConfig(const MonitorConfig& config);
    bool Update(int checkedRadio, bool boxTicked);
    void Apply(MonitorConfig& config) const;
};

}  // namespace mon
