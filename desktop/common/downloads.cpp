#include "downloads.h"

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

// 1 installed, 0 left for the next start, -1 refused and deleted, -2 left
// because the trial directory is in the way.
int InstallData(FileSystem& fs, DataFileChecker& checker, const std::string& dir) {
    const std::string download = dir + kData.download, target = dir + kData.target;
    const std::string trial = dir + kDataTrialDirectory;
    const std::string copy = trial + "\\" + kData.target;
    FileInfo left, downloaded;
    const bool leftOver = fs.Stat(trial.c_str(), left);
    if (!fs.CanRead(download.c_str()) || !fs.Stat(download.c_str(), downloaded)) {
        if (leftOver) RemoveTrialDirectory(fs, trial);
        return 0;
    }
    if (leftOver) {
        // An earlier start ended inside its trial. When it was trying this
        // very file, the file is what ended it.
        FileInfo tried;
        const bool sameFile = fs.Stat(copy.c_str(), tried) && SameFile(tried, downloaded);
        RemoveTrialDirectory(fs, trial);
        if (sameFile) {
            fs.Remove(download.c_str());
            return -1;
        }
    }
    switch (TryDataFile(fs, checker, download.c_str(), dir.c_str())) {
    case DataTrial::kAccepted:
        return fs.Replace(download.c_str(), target.c_str()) ? 1 : 0;
    case DataTrial::kRefused:
        fs.Remove(download.c_str());
        return -1;
    case DataTrial::kUnknown:
        break;
    case DataTrial::kBlocked:
        return -2;
    }
    return 0;
}

}  // namespace

DataTrial EngineDataChecker::TrialLoad(const char* directory) {
    EngineBinding engine{};
    DataTrial verdict = DataTrial::kUnknown;
    AvBuffer* handle = nullptr;
    AvU16 initialized = AV_ERR_NO_MEMORY;
    if (!bind_(engine)) {
        if (refuseUnusable_ && !(outOfMemory_ && outOfMemory_())) verdict = DataTrial::kRefused;
    } else if ((initialized = engine._DllAvInitialize(&handle)) != AV_OK || !handle) {
        if (refuseUnusable_ && initialized != AV_ERR_NO_MEMORY) verdict = DataTrial::kRefused;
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

DataTrial TryDataFile(FileSystem& fs, DataFileChecker& checker, const char* dataFile, const char* directory) {
    const std::string trial = std::string(directory ? directory : "") + kDataTrialDirectory;
    // Trials run under the install mutex: a trial directory found now was
    // left by a process that ended inside its trial, and goes (a plain file
    // of its name too).
    FileInfo left;
    RemoveStaleDataTrial(fs, directory);
    if (!fs.MakeDirectory(trial.c_str())) return fs.Stat(trial.c_str(), left) ? DataTrial::kBlocked : DataTrial::kUnknown;
    DataTrial verdict = DataTrial::kUnknown;
    if (fs.Copy(dataFile, (trial + "\\" + kData.target).c_str())) verdict = checker.TrialLoad((trial + "\\").c_str());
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
    // looked at.
    FinishInterruptedPlacing(fs, dir.c_str());
    if (set == DownloadSet::kDesktop && InstallLibrary(fs, verifier, dir, kDosLibrary)) ++report.installed;
    if (InstallLibrary(fs, verifier, dir, kEngineLibrary)) ++report.installed;
    const int data = InstallData(fs, checker, dir);
    if (data > 0) ++report.installed;
    report.dataRefused = data == -1;
    report.trialBlocked = data == -2;
    return report;
}

}  // namespace av
