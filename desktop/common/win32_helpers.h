// Small Win32 helpers of the programs: the program directory, the platform,
// the dialogs' font, and the calls that tie the portable cores to this
// program's files (downloads, engine versions).
#pragma once

#include <windows.h>

#include <cstdint>

#include "downloads.h"
#include "engine_binder.h"

namespace av {

constexpr int kProgramDirectorySize = 512;

// The directory of the running program with its trailing backslash, in
// `buffer` (kProgramDirectorySize bytes); returns the buffer.
char* GetProgramDirectory(char* buffer);

// The platform code of platform_code.h, from GetVersionEx.
int GetWindowsPlatform();

// CreateFont with that height, width and weight: no escapement, upright, ANSI
// characters, character precision, default quality, variable pitch, face
// "MS Sens Serif". The caller deletes the font. CreateDialogFont is the same
// function under a second name.
HFONT CreateLabelFont(int height, int width, int weight);
HFONT CreateDialogFont(int height, int width, int weight);

// Deletes the object the variable holds and clears the variable; a null
// variable is left alone.
void DeleteGdiObject(HGDIOBJ& object);
template <typename T>
void DeleteGdiObject(T& object) {
    HGDIOBJ o = object;
    DeleteGdiObject(o);
    object = nullptr;
}

// GetPageScale (page_scale.h) from a printer's device mode.
void GetPageScale(const DEVMODEA& mode, int pageWidth, int pageHeight, uint16_t* xPerMm,
                  uint16_t* yPerMm);

// InstallDownloadedFiles (downloads.h) on the real file system, with
// `verifier` for the libraries and a trial load of the data through the
// engine library the program binds ("SCANENG.DLL" by the system's search
// order). `directory` has its trailing backslash. Programs of the suite
// starting at the same moment install one after the other.
DownloadReport InstallDownloadedFiles(const ProgramVerifier& verifier, const char* directory, DownloadSet set);

// FormatEngineVersions (engine_versions.h) with the date order of WIN.INI
// [intl] iDate (a missing key counts as 0).
bool FormatEngineVersions(const EngineBinding& engine, AvBuffer* handle, char* engineVersion,
                          char* dataVersion, char* engineDate, char* dataDate, int versionOffset);

}  // namespace av
