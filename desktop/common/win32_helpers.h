// Small Win32 helpers of the programs: the program directory, the platform,
// the dialogs' font, and the calls that tie the portable cores to this
// program's files (downloads, engine versions).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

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

// The suite's install mutex: one program of the suite at a time installs
// downloads, tries data or places an update package in an installation, so
// whatever such work finds left (a trial directory, a placing record) was
// left by a process that ended inside it.
constexpr DWORD kInstallWaitMs = 60000;
class InstallLock {
public:
    // Waits up to `waitMs` for the mutex; `whileWaiting`, when given, is
    // called between short waits (a program with windows dispatches its
    // messages there) and ends the wait without the mutex by returning
    // false (the user cancelled). A mutex that cannot be made is not waited
    // for.
    explicit InstallLock(DWORD waitMs = kInstallWaitMs, const std::function<bool()>& whileWaiting = nullptr);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    // False when the wait ended without the mutex.
    bool Held() const { return held_; }

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
    bool held_ = false;
};

// InstallDownloadedFiles (downloads.h) on the real file system, with
// `verifier` for the libraries and a trial load of the data through the
// engine it will run with: a downloaded "SCANENG._DW" by its path, or else
// the engine library the program binds ("SCANENG.DLL" by the system's
// search order). `directory` has its trailing backslash. It runs under the
// install mutex (InstallLock): programs of the suite starting at the same
// moment install one after the other.
DownloadReport InstallDownloadedFiles(const ProgramVerifier& verifier, const char* directory, DownloadSet set);

// FormatEngineVersions (engine_versions.h) with the date order of WIN.INI
// [intl] iDate (a missing key counts as 0).
bool FormatEngineVersions(const EngineBinding& engine, AvBuffer* handle, char* engineVersion,
                          char* dataVersion, char* engineDate, char* dataDate, int versionOffset);

}  // namespace av
