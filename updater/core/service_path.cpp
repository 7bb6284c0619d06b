/*
 * Follows two settings files to the download directory, falls back to a fixed one when either
 * lookup gives nothing, and appends the package name.
 */
#include "service_path.h"

namespace updater {

namespace {

constexpr size_t kValueSize = 257;  // 256 characters and the terminator
// Passed as the default, so a missing key comes back as "-"; a key that really holds "-" also
// counts as not set.
constexpr const char* kNotSet = "-";
constexpr const char* kDefaultDirectory = "C:\\CSERVE\\DOWNLOAD\\";
constexpr const char* kPackageName = "AVCSRV.DNL";

void AddBackslash(std::string& path) {
    if (path.empty() || path.back() != '\\') path += '\\';
}

}  // namespace

std::string ServicePackagePath(av::ProfileReader& cserveIni,
                               const std::function<av::ProfileReader*(const std::string& path)>& openIni) {
    std::string path = kNotSet;
    char value[kValueSize];
    cserveIni.GetString("General", "Cserve", kNotSet, value, sizeof value);
    if (std::string(value) != kNotSet) {
        std::string wincim = value;
        AddBackslash(wincim);
        wincim += "WINCIM\\WINCIM.INI";
        if (av::ProfileReader* ini = openIni ? openIni(wincim) : nullptr) {
            ini->GetString("General Preferences", "Download-Directory", kNotSet, value, sizeof value);
            if (std::string(value) != kNotSet) {
                path = value;
                AddBackslash(path);
            }
        }
    }
    if (path == kNotSet) path = kDefaultDirectory;
    path += kPackageName;
    // Cuts from the end, so a very long directory costs the package name: 256 characters, a
    // backslash and the name make 267.
    if (path.size() > kMaxPackagePath) path.resize(kMaxPackagePath);
    return path;
}

}  // namespace updater
