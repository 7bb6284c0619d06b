/*
 * Loads the monitor's settings from the registry, saves them, and converts them to driver option
 * words and to the state of two settings pages. Reading starts from MonitorConfig's defaults and
 * replaces only well-formed values, so a missing key still gives a complete config. A page is
 * filled by FromConfig, takes the controls' state through Update, which tells whether anything
 * changed, and alters the config only in Apply.
 */
#include "monitor_config.h"

#include "bytes.h"

namespace mon {

namespace {

constexpr size_t kDwordSize = 4;
constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint32_t kDrivesAandB = 0x3;
constexpr uint32_t kWhatBit0 = 0x01, kWhatBit1 = 0x02, kWhatBit2 = 0x04, kWhatBit3 = 0x08, kWhatBit4 = 0x10;
constexpr uint32_t kKindBit0 = 0x001, kKindBit1 = 0x002, kKindBit10 = 0x400, kKindBit11 = 0x800;
constexpr uint32_t kReservedWord = 0;

// Leaves `value` untouched when the entry is missing or has another type or length, so the default
// survives. Four bytes of binary data are accepted like a DWORD.
void ReadValue(ConfigRegistry& registry, const char* name, uint32_t& value) {
    std::vector<uint8_t> data;
    uint32_t type = 0;
    if (!registry.QueryValue(name, &type, data, kDwordSize)) return;
    if (type != kRegDword && type != kRegBinary) return;
    if (data.size() == kDwordSize) value = av::ReadU32LE(data.data());
}

}  // namespace

std::string ConfigKeyPath(const char* root, const char* productName) {
    std::string path = root ? root : "";
    path += '\\';
    path += productName ? productName : "";
    path += '\\';
    path += kConfigKeyName;
    return path;
}

MonitorConfig ReadMonitorConfig(ConfigRegistry& registry, const std::string& path) {
    MonitorConfig config;
    if (!registry.OpenForRead(path)) return config;
    ReadValue(registry, kValueHowToHandle, config.howToHandle);
    ReadValue(registry, kValueWhatFiles, config.whatFilesToScan);
    ReadValue(registry, kValueCheckFloppy, config.checkFloppy);
    registry.Close();
    return config;
}

bool WriteMonitorConfig(ConfigRegistry& registry, const std::string& path, const MonitorConfig& config) {
    if (!registry.CreateForWrite(path)) return false;
    bool ok = registry.SetDword(kValueHowToHandle, config.howToHandle);
    // The call stands before `&& ok`, so the remaining values are written even after one has
    // failed.
    ok = registry.SetDword(kValueWhatFiles, config.whatFilesToScan) && ok;
    ok = registry.SetDword(kValueCheckFloppy, config.checkFloppy) && ok;
    registry.Close();
    return ok;
}

av::DriverOptionBlock BuildDriverOptions(uint32_t what) {
    av::DriverOptionBlock block;
    block.words[0] = (what & kWhatBit0) ? kAllBits : kAllBits & ~kDrivesAandB;
    uint32_t kinds = kAllBits;
    // The bit positions differ between the two words. For example, `what` = 0x0F lacks only bit 4,
    // which clears bit 0 and gives 0xFFFFFFFE.
    if (!(what & kWhatBit4)) kinds &= ~kKindBit0;
    if (!(what & kWhatBit1)) kinds &= ~kKindBit1;
    if (!(what & kWhatBit2)) kinds &= ~kKindBit10;
    if (!(what & kWhatBit3)) kinds &= ~kKindBit11;
    block.words[1] = kinds;
    block.words[2] = kReservedWord;
    return block;
}

ActionsPage ActionsPage::FromConfig(const MonitorConfig& config) {
    ActionsPage page;
    const uint32_t mode = config.howToHandle;
    // Mode 3 selects kFirstRadio + 2; a mode outside 1 to 4 selects no button.
    page.radio = mode >= 1 && mode <= 4 ? kFirstRadio + int(mode) - 1 : 0;
    page.checkFloppy = config.checkFloppy != 0;
    return page;
}

bool ActionsPage::Update(int checkedRadio, bool boxTicked) {
    if (checkedRadio == radio && boxTicked == checkFloppy) return false;
    radio = checkedRadio;
    checkFloppy = boxTicked;
    return true;
}

void ActionsPage::Apply(MonitorConfig& config) const {
    // With no button selected the stored mode stays as it is, even an unknown one.
    if (radio >= kFirstRadio && radio <= kLastRadio) config.howToHandle = uint32_t(radio - kFirstRadio + 1);
    config.checkFloppy = checkFloppy ? 1 : 0;
}

DetectionPage DetectionPage::FromConfig(const MonitorConfig& config) {
    DetectionPage page;
    page.radio = (config.whatFilesToScan & kWhatBit4) ? kAllFiles : kProgramFiles;
    page.floppyBoot = (config.whatFilesToScan & kWhatBit0) != 0;
    return page;
}

bool DetectionPage::Update(int checkedRadio, bool boxTicked) {
    // Anything but the all-files button counts as program files, so a missing selection is not
    // reported as a change on its own.
    const int kept = checkedRadio == kAllFiles ? kAllFiles : kProgramFiles;
    if (kept == radio && boxTicked == floppyBoot) return false;
    radio = kept;
    floppyBoot = boxTicked;
    return true;
}

void DetectionPage::Apply(MonitorConfig& config) const {
    // The value is built anew from the page, so other bits the config held before are not carried
    // over.
    config.whatFilesToScan = (floppyBoot ? uint32_t(kScanFloppyBoot) : 0u) + uint32_t(kScanAlways) +
                             (radio == kAllFiles ? uint32_t(kScanAllFiles) : 0u);
}

}  // namespace mon
