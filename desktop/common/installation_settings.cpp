/*
 * Fills the settings structures from one INI section each, giving a default for every key. Texts
 * are bounded by the size of their destination field, while offsets and the short name go through
 * a check that falls back to the default.
 */
#include "installation_settings.h"

#include <cstring>

namespace av {

namespace {

constexpr int kMaxVersionOffset = 999;
constexpr size_t kMaxShortName = 8;

int ReadOffset(ProfileReader& ini, const char* section) {
    int v = ini.GetInt(section, "VersionOffset", 0);
    // 999 is kept; 1000 and -1 both become 0 rather than the nearest limit.
    return v >= 0 && v <= kMaxVersionOffset ? v : 0;
}

bool IsShortName(const char* s) {
    size_t n = std::strlen(s);
    // Separators, wildcards, dots and blanks are refused because the name becomes part of a file
    // name in the program directory.
    return n > 0 && n <= kMaxShortName && std::strpbrk(s, "\\/:*?\"<>|. ") == nullptr;
}

}  // namespace

void ReadProductSettings(ProfileReader& ini, ProductSettings& out) {
    ini.GetString("Product", "Title", "zOrV AntiVirus", out.title, sizeof out.title);
    ini.GetString("Product", "Contact", "zOrV Support", out.contact, sizeof out.contact);
    ini.GetString("Product", "Name", "zOrV AntiVirus", out.productName, sizeof out.productName);
    // The buffer is larger than the field so that a nine-character name is seen as too long and
    // replaced, not cut to eight and accepted.
    char shortName[64];
    ini.GetString("Product", "ShortName", "ZORVAV", shortName, sizeof shortName);
    // Either choice has at most 8 characters, which with the null fits the 9-byte field.
    std::strcpy(out.shortName, IsShortName(shortName) ? shortName : "ZORVAV");
    out.versionOffset = ReadOffset(ini, "Product");
    ini.GetString("Product", "AboutText", "X", out.aboutText, sizeof out.aboutText);
}

void ReadMonitorSettings(ProfileReader& ini, MonitorSettings& out) {
    ini.GetString("Monitor", "ProductName", "zOrV AntiVirus", out.productName, sizeof out.productName);
    ini.GetString("Monitor", "AboutText1", "", out.aboutText1, sizeof out.aboutText1);
    ini.GetString("Monitor", "AboutText2", "", out.aboutText2, sizeof out.aboutText2);
    out.versionOffset = ReadOffset(ini, "Monitor");
    // Any nonzero number, negative ones included, is stored as 1.
    out.alarmSound = ini.GetInt("Monitor", "AlarmSound", 1) != 0 ? 1 : 0;
}

void ReadUpdaterSettings(ProfileReader& ini, UpdaterSettings& out) {
    out.versionOffset = ReadOffset(ini, "Updater");
    ini.GetString("Updater", "PayLineNumber", "", out.payLineNumber, sizeof out.payLineNumber);
    ini.GetString("Updater", "RedialNumber", "", out.redialNumber, sizeof out.redialNumber);
    ini.GetString("Updater", "SupportNumber", "", out.supportNumber, sizeof out.supportNumber);
}

}  // namespace av
