#include "downloads.h"

#include <cstdio>
#include <string>
#include <vector>

#include "placing.h"

namespace av {

namespace {

struct DownloadPair {
    const char* download;
    const char* target;
};

constexpr DownloadPair kDosLibrary = {"DOSSCAN._DW", "DOSSCAN.DLL"};
constexpr DownloadPair kEngineLibrary = {"SCANENG._DW", "SCANENG.DLL"};
constexpr DownloadPair kData = {"VIRSIG._DW", "VIRSIG.DAT"};

bool InstallLibrary(FileSystem& fs, const ProgramVerifier& verifier, const std::string& dir, const DownloadPair& p) {
    const std::string download = dir + p.download, target = dir + p.target;
    if (!fs.CanRead(download.c_str())) return false;
    if (!verifier.Verify(download.c_str())) {
        fs.Remove(download.c_str());
        return false;
    }
    return fs.Replace(download.c_str(), target.c_str());
}

// Removes the trial directory and whatever a trial left in it (the copy,
// files an update package inside the copy wrote); a plain file of that
// name, which no trial makes, is removed too, or it would stand in the way
// of every trial.
void RemoveTrialDirectory(FileSystem& fs, const std::string& trial) {
    FileInfo info;
    if (fs.Stat(trial.c_str(), info) && !info.isDirectory) {
        fs.Remove(trial.c_str());
        return;
    }
    std::vector<DirectoryEntry> entries;
    if (fs.List(trial.c_str(), entries)) {
        for (const DirectoryEntry& e : entries)
            if (!e.info.isDirectory) fs.Remove((trial + "\\" + e.name).c_str());
    }
    fs.RemoveFolder(trial.c_str());
}

bool SameFile(const FileInfo& a, const FileInfo& b) {
    return a.size == b.size && a.writeTime == b.writeTime;
}

// The program directory by bare names, for undoing a placing.
class PlacingDirectory : public PlacingFiles {
public:
    PlacingDirectory(FileSystem& fs, const std::string& dir) : fs_(fs), dir_(dir) {}
    bool Exists(const char* name) override {
        FileInfo info;
        return fs_.Stat((dir_ + name).c_str(), info);
    }
    bool Replace(const char* from, const char* to) override {
        return fs_.Replace((dir_ + from).c_str(), (dir_ + to).c_str());
    }
    bool Remove(const char* name) override { return fs_.Remove((dir_ + name).c_str()); }

private:
    FileSystem& fs_;
    const std::string& dir_;
};

// The lowest free name "$AV$<letter>nnn.$T$" from `number` + 1 on; empty when
// all are taken.
std::string FreeName(PlacingFiles& files, char letter, unsigned& number) {
    while (number < 999) {
        char name[16];
        std::snprintf(name, sizeof name, "$AV$%c%03u.$T$", letter, ++number);
        if (!files.Exists(name)) return name;
    }
    return std::string();
}

// Puts the downloads of `pair` in place together, through a placing record
// (placing.h). The downloads stay until the pair is in, so a crash at any
// step (undone at the next start) or a file in use (undone now) leaves them
// for the next start (false). `previousHeld`: a replaced file could not be
// removed.
bool PlacePair(FileSystem& fs, const std::string& dir, const std::vector<DownloadPair>& pair, bool& previousHeld) {
    PlacingDirectory files(fs, dir);
    std::vector<PlacedFile> placed;
    unsigned stageNumber = 0, backupNumber = 0;
    auto dropStaged = [&] {
        for (const PlacedFile& f : placed)
            if (files.Exists(f.staged.c_str())) files.Remove(f.staged.c_str());
    };
    for (const DownloadPair& p : pair) {
        PlacedFile f;
        f.staged = FreeName(files, 'S', stageNumber);
        f.backup = FreeName(files, 'B', backupNumber);
        f.target = p.target;
        f.keptAside = files.Exists(p.target);
        if (f.staged.empty() || f.backup.empty()) {
            dropStaged();
            return false;
        }
        placed.push_back(f);
        if (!fs.Copy((dir + p.download).c_str(), (dir + f.staged).c_str())) {
            dropStaged();
            return false;
        }
    }
    // The record goes in under its final name in one step, so a start finds
    // it whole or not at all.
    const std::string record = FormatPlacingRecord(placed);
    if (!fs.Write((dir + kPlacingRecordNew).c_str(), record.data(), record.size()) ||
        !fs.Replace((dir + kPlacingRecordNew).c_str(), (dir + kPlacingRecord).c_str())) {
        files.Remove(kPlacingRecordNew);
        dropStaged();
        return false;
    }
    bool moved = true;
    for (const PlacedFile& f : placed) {
        if (f.keptAside && !files.Replace(f.target.c_str(), f.backup.c_str())) {
            moved = false;
            break;
        }
        if (!files.Replace(f.staged.c_str(), f.target.c_str())) {
            moved = false;
            break;
        }
    }
    // The moment the new pair counts as installed: its record is gone.
    if (moved && files.Remove(kPlacingRecord)) {
        for (const PlacedFile& f : placed)
            if (f.keptAside && !files.Remove(f.backup.c_str())) previousHeld = true;
        for (const DownloadPair& p : pair) fs.Remove((dir + p.download).c_str());
        return true;
    }
    // The installed pair goes back; a put-back that fails keeps the record
    // for the next start to finish.
    if (UndoPlacing(files, placed)) files.Remove(kPlacingRecord);
    dropStaged();
    return false;
}

}  // namespace

DataTrial EngineDataChecker::TrialLoad(const char* directory, const char* engineFile) {
    EngineBinding engine{};
    DataTrial verdict = DataTrial::kUnknown;
    AvBuffer* handle = nullptr;
    AvU16 initialized = AV_ERR_NO_MEMORY;
    const bool downloaded = engineFile && bindFile_;
    const bool refuseUnusable = refuseUnusable_ || downloaded;
    // An unusable engine that is itself on trial says nothing about the data
    // when it comes with its own binding.
    const DataTrial unusable = downloaded ? DataTrial::kEngineUnusable : DataTrial::kRefused;
    if (!(downloaded ? bindFile_(engine, engineFile) : bind_(engine))) {
        if (refuseUnusable && !(outOfMemory_ && outOfMemory_())) verdict = unusable;
    } else if ((initialized = engine._DllAvInitialize(&handle)) != AV_OK || !handle) {
        if (refuseUnusable && initialized != AV_ERR_NO_MEMORY) verdict = unusable;
    } else {
        std::string dir = directory ? directory : "";
        if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
        engine._DllAvDllSetWindowHandle(handle, AvWindow(0), dir.c_str());
        engine._DllAvDllEnableDisableMessages(handle, 0);
        const AvU16 loaded = engine._DllAvLoadData(handle);
        if (loaded == AV_OK) {
            verdict = DataTrial::kAccepted;
            engine._DllAvUnloadData(handle);
        } else if (loaded != AV_ERR_NO_MEMORY) {
            verdict = DataTrial::kRefused;
        }
        engine._DllAvTerminate(handle);
    }
    unbind_(engine);
    return verdict;
}

DataTrial TryDataFile(FileSystem& fs, DataFileChecker& checker, const char* dataFile, const char* directory,
                      const char* engineFile) {
    const std::string trial = std::string(directory ? directory : "") + kDataTrialDirectory;
    // Trials run under the install mutex: a trial directory found now was
    // left by a process that ended inside its trial, and goes (a plain file
    // of its name too).
    FileInfo left;
    RemoveStaleDataTrial(fs, directory);
    if (!fs.MakeDirectory(trial.c_str())) return fs.Stat(trial.c_str(), left) ? DataTrial::kBlocked : DataTrial::kUnknown;
    DataTrial verdict = DataTrial::kUnknown;
    if (fs.Copy(dataFile, (trial + "\\" + kData.target).c_str())) verdict = checker.TrialLoad((trial + "\\").c_str(), engineFile);
    RemoveTrialDirectory(fs, trial);
    return verdict;
}

bool RemoveStaleDataTrial(FileSystem& fs, const char* directory) {
    const std::string trial = std::string(directory ? directory : "") + kDataTrialDirectory;
    FileInfo left;
    if (!fs.Stat(trial.c_str(), left)) return true;
    RemoveTrialDirectory(fs, trial);
    return !fs.Stat(trial.c_str(), left);
}

DownloadReport InstallDownloadedFiles(FileSystem& fs, const ProgramVerifier& verifier, DataFileChecker& checker,
                                      const char* directory, DownloadSet set) {
    DownloadReport report;
    const std::string dir = directory ? directory : "";
    // A placing that a crash stopped is undone before any file it moved is
    // looked at. One that cannot be undone yet keeps its record, which a
    // placing of ours must not replace: the pair then waits.
    const bool placingUndone = FinishInterruptedPlacing(fs, dir.c_str());
    if (set == DownloadSet::kDesktop && InstallLibrary(fs, verifier, dir, kDosLibrary)) ++report.installed;

    const std::string engineDownload = dir + kEngineLibrary.download, dataDownload = dir + kData.download;
    const std::string installedData = dir + kData.target;
    const std::string trial = dir + kDataTrialDirectory, trialCopy = trial + "\\" + kData.target;
    bool engine = fs.CanRead(engineDownload.c_str());
    // Unchecked code is never loaded, not even for the trial.
    if (engine && !verifier.Verify(engineDownload.c_str())) {
        fs.Remove(engineDownload.c_str());
        engine = false;
    }
    bool data = fs.CanRead(dataDownload.c_str());
    if ((engine || data) && !placingUndone) {
        report.updateWaits = true;
        return report;
    }
    FileInfo left;
    bool leftOver = fs.Stat(trial.c_str(), left);
    while (engine || data) {
        // The data the pair will run with, tried with its engine.
        const std::string& tried = data ? dataDownload : installedData;
        FileInfo triedInfo;
        if (!fs.Stat(tried.c_str(), triedInfo)) {
            // No data at all: nothing for a new engine to refuse.
            if (!data) break;
            return report;
        }
        DataTrial verdict;
        FileInfo copy;
        if (leftOver && fs.Stat(trialCopy.c_str(), copy) && SameFile(copy, triedInfo)) {
            // An earlier start ended inside its trial of this very pair: the
            // pair is what ended it.
            verdict = DataTrial::kRefused;
            RemoveTrialDirectory(fs, trial);
        } else {
            verdict = TryDataFile(fs, checker, tried.c_str(), dir.c_str(), engine ? engineDownload.c_str() : nullptr);
        }
        leftOver = false;
        if (verdict == DataTrial::kAccepted) break;
        if (verdict == DataTrial::kUnknown) return report;
        if (verdict == DataTrial::kBlocked) {
            report.trialBlocked = true;
            return report;
        }
        if (verdict == DataTrial::kEngineUnusable) {
            // A signed library that is no engine: the data, if any, is tried
            // with the installed engine.
            fs.Remove(engineDownload.c_str());
            report.engineRefused = true;
            engine = false;
            continue;
        }
        if (data) {
            fs.Remove(dataDownload.c_str());
            report.dataRefused = true;
            data = false;
            continue;  // the engine, if any, alone with the installed data
        }
        fs.Remove(engineDownload.c_str());
        report.engineRefused = true;
        engine = false;
    }
    if (leftOver) RemoveTrialDirectory(fs, trial);
    std::vector<DownloadPair> pair;
    if (engine) pair.push_back(kEngineLibrary);
    if (data) pair.push_back(kData);
    if (pair.empty()) return report;
    if (PlacePair(fs, dir, pair, report.previousHeld)) {
        report.installed += int(pair.size());
        report.updateInstalled = true;
    } else {
        report.updateWaits = true;
    }
    return report;
}

}  // namespace av
