// The server update and the settings file of the running program.
#pragma once

#include <string>

namespace av {

// "<program directory>AV.INI".
std::string ProgramSettingsPath();

// IsServerUpdateConfigured and InstallServerUpdate (server_update.h) on the
// real file system for the program's AV.INI, staged programs checked with
// VerifyDownloadedProgram. The caller shows the wait box and the result box.
int IsServerUpdateConfigured();
int InstallServerUpdate();

}  // namespace av
