/*
 * Reads settings through the Windows profile API: an empty path_ selects WIN.INI, any other value
 * names the private INI file to search.
 */
#include <windows.h>

#include "profile.h"

namespace av {

size_t Win32Profile::GetString(const char* section, const char* key, const char* defaultValue,
                               char* out, size_t size) {
    // A zero size leaves no room even for the terminating null, so out stays untouched.
    if (size == 0) return 0;
    DWORD n = path_.empty()
                  ? GetProfileStringA(section, key, defaultValue, out, DWORD(size))
                  : GetPrivateProfileStringA(section, key, defaultValue, out, DWORD(size), path_.c_str());
    return n;
}

int Win32Profile::GetInt(const char* section, const char* key, int defaultValue) {
    UINT v = path_.empty() ? GetProfileIntA(section, key, defaultValue)
                           : GetPrivateProfileIntA(section, key, defaultValue, path_.c_str());
    return int(v);
}

}  // namespace av
