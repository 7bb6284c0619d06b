// Where the online service's client leaves the update package.
//
// "CSERVE.INI" [General] "Cserve" names the client's directory; its
// "WINCIM\WINCIM.INI" [General Preferences] "Download-Directory" names the
// download directory. Either missing gives "C:\CSERVE\DOWNLOAD\". The
// package is "AVCSRV.DNL" there.
#pragma once

#include <functional>
#include <string>

#include "profile.h"

namespace updater {

inline constexpr size_t kMaxPackagePath = 255;
inline constexpr size_t kMaxEditedPackagePath = 242;

// `cserveIni` reads "CSERVE.INI"; `openIni` gives a reader for another
// profile file by its path (null when it cannot). The result is cut to
// kMaxPackagePath characters.
std::string ServicePackagePath(av::ProfileReader& cserveIni,
                               const std::function<av::ProfileReader*(const std::string& path)>& openIni);

}  // namespace updater
