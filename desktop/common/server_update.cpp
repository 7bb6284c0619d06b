/*
 * Stages files that differ from those of a server directory and arranges for them to replace the
 * installed ones at the next start. IsServerUpdateConfigured decides from the INI file whether to
 * run. InstallServerUpdate then resolves both directories, saving the ones it had to derive, and
 * passes them to CopyUpdatedFiles, which selects, copies and verifies the files and writes the
 * batch. What one run leaves for the next is kept in the INI file and on disk, not in memory.
 */
#include "server_update.h"

#include <cstring>
#include <string>
#include <vector>

#include "private_ini.h"

namespace av {

namespace {

constexpr size_t kPathLimit = 260;       // MAX_PATH
constexpr size_t kSourceCut = 259;       // the source is cut to this first
constexpr size_t kSourceRoom = 3;        // characters a source must leave free
constexpr size_t kIniValueSize = 512;

// The times are unsigned, so the smaller is taken from the larger to avoid wrapping.
uint64_t TimeDistance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

std::string ReadValue(FileSystem& fs, const char* section, const char* key, const char* ini) {
    char value[kIniValueSize];
    return ReadIniValue(fs, section, key, "", value, sizeof value, ini) ? std::string(value)
                                                                        : std::string();
}

// Whether the destination's copy of a source file is missing or different.
bool NeedsStaging(FileSystem& fs, const DirectoryEntry& entry, const std::string& destination) {
    FileInfo installed;
    std::string target = destination + entry.name;
    if (!fs.Stat(target.c_str(), installed)) return true;
    // A difference in either direction counts, so an older server file also replaces a newer
    // installed one.
    return TimeDistance(installed.writeTime, entry.info.writeTime) > kSameTimeTolerance;
}

// A batch file needs %% for a loop variable. In the quoted form %%~f drops any quotes the name
// already carries before new ones are put round it.
std::string BatchText(const std::string& d, bool quoted) {
    std::string staged = d + kStagingName + "\\*.*";
    if (quoted)
        return "COPY \"" + staged + "\" \"" + d + "*.*\"\r\n" + "for %%f in (\"" + staged +
               "\") do del \"%%~f\"\r\n";
    return "COPY " + staged + " " + d + "*.*\r\n" + "for %%f in (" + staged + ") do del %%f\r\n";
}

std::string CallLine(const std::string& d, bool quoted) {
    std::string batch = d + kUpdateBatchName;
    return quoted ? "CALL \"" + batch + "\"\n" : "CALL " + batch + "\n";
}

}  // namespace

bool IsProgramFileName(const char* name) {
    static const char* const kExtensions[] = {"EXE", "DLL", "COM", "SYS", "DRV",
                                              "VXD", "OCX", "CPL", "SCR"};
    if (EqualNoCase(name, "SCANENG._DW") || EqualNoCase(name, "DOSSCAN._DW")) return true;
    // The last dot decides: A.TXT.EXE is a program, A.EXE.TXT is not.
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    for (const char* ext : kExtensions)
        if (EqualNoCase(dot + 1, ext)) return true;
    return false;
}

std::string BatchDirectoryForm(FileSystem& fs, const char* directory, bool* quoted) {
    std::string form;
    if (!fs.ShortPath(directory, form)) form = directory;
    AppendBackslash(form);
    *quoted = !IsDos83Path(form.c_str());
    return form;
}

int IsServerUpdateConfigured(FileSystem& fs, const char* iniPath) {
    std::string method = ReadValue(fs, "Update", "Method", iniPath);
    // A non-empty Method settles the matter: "Ser ver" becomes SERVER and gives 1, while "No" or a
    // value of blanks alone gives 0 even when a source is set.
    if (!method.empty()) {
        RemoveBlanks(method);
        for (char& c : method)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        return method == "SERVER" ? 1 : 0;
    }
    if (ReadValue(fs, "Server", "Path", iniPath).empty() &&
        ReadValue(fs, "Update", "SourceDir", iniPath).empty())
        return 0;
    WriteIniValue(fs, "Update", "Method", "Server", iniPath);
    return 1;
}

int InstallServerUpdate(FileSystem& fs, const ProgramVerifier& verifier, const char* iniPath) {
    std::string source = ReadValue(fs, "Update", "SourceDir", iniPath);
    if (source.empty()) {
        source = ReadValue(fs, "Server", "Path", iniPath);
        if (source.empty()) return kServerUpdateNothing;
        // Once saved, SourceDir takes precedence over [Server] Path in later runs.
        WriteIniValue(fs, "Update", "SourceDir", source.c_str(), iniPath);
    }
    std::string destination = ReadValue(fs, "Update", "DestinationDir", iniPath);
    if (destination.empty()) {
        destination = DirectoryOf(iniPath);
        WriteIniValue(fs, "Update", "DestinationDir", destination.c_str(), iniPath);
    }
    return CopyUpdatedFiles(fs, verifier, source.c_str(), destination.c_str());
}

int CopyUpdatedFiles(FileSystem& fs, const ProgramVerifier& verifier, const char* sourceIn,
                     const char* destinationIn) {
    if (!sourceIn || !destinationIn || !sourceIn[0] || !destinationIn[0]) return kServerUpdateFailed;
    std::string source(sourceIn, strnlen(sourceIn, kSourceCut));
    AppendBackslash(source);
    // With its backslash the source may have 256 characters (256 + 3 = 259); 257 + 3 = 260 fails.
    if (source.size() + kSourceRoom >= kPathLimit) return kServerUpdateFailed;
    std::string destination = destinationIn;
    AppendBackslash(destination);
    bool quoted = false;
    // This form goes only into the batch and Autoexec text; file operations keep using
    // destination.
    std::string shell = BatchDirectoryForm(fs, destinationIn, &quoted);
    std::string batchPath = destination + kUpdateBatchName;

    std::vector<DirectoryEntry> entries, toStage;
    if (fs.List(source.c_str(), entries)) {
        for (const DirectoryEntry& e : entries) {
            if (e.info.isDirectory || EqualNoCase(e.name.c_str(), kSettingsFileName)) continue;
            if (NeedsStaging(fs, e, destination)) toStage.push_back(e);
        }
    }

    int staged = 0;
    if (!toStage.empty()) {
        // This comes before the first copy, so a failure here returns with nothing newly staged.
        if (!AddLineOnce(fs, kAutoexecPath, CallLine(shell, quoted).c_str())) return kServerUpdateFailed;
        std::string staging = destination + kStagingName;
        FileInfo info;
        if (!fs.Stat(staging.c_str(), info)) fs.MakeDirectory(staging.c_str());
        staging += '\\';
        bool nt = fs.IsNtFamily();
        for (const DirectoryEntry& e : toStage) {
            std::string from = source + e.name, copy = staging + e.name;
            // A file that cannot be copied is skipped and the others go on; it still differs, so
            // the next run tries it again.
            if (!fs.Copy(from.c_str(), copy.c_str())) continue;
            // The staged copy is verified, not the source, so a later change on the server cannot
            // alter what was checked. A refused copy must be removed, or the batch's *.* would
            // install it.
            if (IsProgramFileName(e.name.c_str()) && !verifier.Verify(copy.c_str())) {
                fs.Remove(copy.c_str());
                continue;
            }
            ++staged;
            if (nt) fs.ReplaceAtReboot(copy.c_str(), (destination + e.name).c_str());
        }
    }

    // With nothing staged the batch is emptied, so a CALL line left in Autoexec by an earlier run
    // has nothing to do.
    std::string batch = staged ? BatchText(shell, quoted) : std::string();
    if (!fs.Write(batchPath.c_str(), batch.data(), batch.size())) return kServerUpdateFailed;
    return staged ? kServerUpdateStaged : kServerUpdateNothing;
}

}  // namespace av
