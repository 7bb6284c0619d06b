/*
 * Runs the portable server update calls on the real file system, rebuilding the settings path for
 * each call.
 */
#include "server_update_win32.h"

#include "file_system_win32.h"
#include "program_signature.h"
#include "server_update.h"
#include "win32_helpers.h"

namespace av {

std::string ProgramSettingsPath() {
    char dir[kProgramDirectorySize];
    // A failed directory lookup gives an empty string, leaving the bare file name.
    return std::string(GetProgramDirectory(dir)) + kSettingsFileName;
}

int IsServerUpdateConfigured() {
    Win32FileSystem fs;
    return IsServerUpdateConfigured(fs, ProgramSettingsPath().c_str());
}

int InstallServerUpdate() {
    Win32FileSystem fs;
    DownloadedProgramVerifier verifier;
    return InstallServerUpdate(fs, verifier, ProgramSettingsPath().c_str());
}

}  // namespace av
