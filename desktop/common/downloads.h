// Putting downloaded "._DW" files in place at start.
#pragma once

#include <functional>
#include <utility>

#include "engine_binder.h"
#include "file_system.h"

namespace av {

// What a trial load of downloaded signature data found.
enum class DataTrial {
    kAccepted,  // the engine loads it with every check of a normal load
    kRefused,   // the engine refuses it (damaged, truncated, not data)
    kUnknown,   // no verdict (no engine to try it with, no memory): try again next start
    kBlocked,   // no verdict: the trial directory's name is taken by what cannot be removed
};

// Loads "VIRSIG.DAT" of a directory through the engine that the program
// will run.
class DataFileChecker {
public:
    virtual ~DataFileChecker() = default;
    // `directory` has its trailing backslash.
    virtual DataTrial TrialLoad(const char* directory) = 0;
};

// The trial load through an engine binding: `bind` binds the engine (true on
// success; `unbind` is called afterwards in any case), a handle is made
// without a window, its data directory set and the data loaded with the
// engine's default option words; the handle is then unloaded and
// terminated. A load that runs out of memory gives no verdict.
class EngineDataChecker : public DataFileChecker {
public:
    using Bind = std::function<bool(EngineBinding& binding)>;
    using Unbind = std::function<void(EngineBinding& binding)>;
    EngineDataChecker(Bind bind, Unbind unbind) : bind_(std::move(bind)), unbind_(std::move(unbind)) {}
    DataTrial TrialLoad(const char* directory) override;
    // The engine bound is itself a download on trial: one that cannot be
    // bound or whose handle cannot be made is refused, unless memory ran
    // out (`outOfMemory` says so for a bind that failed).
    void RefuseUnusableEngine(std::function<bool()> outOfMemory) {
        refuseUnusable_ = true;
        outOfMemory_ = std::move(outOfMemory);
    }

private:
    Bind bind_;
    Unbind unbind_;
    bool refuseUnusable_ = false;
    std::function<bool()> outOfMemory_;
};

// The directory, beside the installed files, in which a downloaded data
// file is tried; it exists only while a trial runs.
constexpr const char* kDataTrialDirectory = "VIRSIG.TRY";

// Tries the data file `dataFile` as "VIRSIG.DAT" of kDataTrialDirectory in
// `directory` (with its trailing backslash): the directory is made, the file
// copied there and loaded by `checker`, and the directory removed with
// whatever the trial left in it. The caller holds the suite's install
// mutex, so a trial directory (or a plain file of its name) found there was
// left by a process that ended inside a trial: it is removed first; when
// the name stays taken (a file that cannot be removed, a directory that
// holds directories), kBlocked. No verdict either when the copy cannot be
// made.
DataTrial TryDataFile(FileSystem& fs, DataFileChecker& checker, const char* dataFile, const char* directory);

// Removes a trial directory of `directory` (with its trailing backslash)
// that a process ending inside its trial left, with what it holds; false
// when its name stays taken. Only under the install mutex.
bool RemoveStaleDataTrial(FileSystem& fs, const char* directory);

// Which "._DW" files a program installs.
enum class DownloadSet {
    kDesktop,  // "DOSSCAN._DW", "SCANENG._DW", "VIRSIG._DW"
    kMonitor,  // "SCANENG._DW", "VIRSIG._DW"
};

struct DownloadReport {
    int installed = 0;         // files put in place
    bool dataRefused = false;  // "VIRSIG._DW" failed its trial load and was deleted
    bool trialBlocked = false; // "VIRSIG._DW" waits: kDataTrialDirectory is in the way
};

// Installs the downloaded files of `set` in `directory` (which has its
// trailing backslash), libraries first, then the data, so that the data is
// tried with the engine that will run. First, an update placing that a
// crash stopped is undone and its leftovers removed
// (FinishInterruptedPlacing, placing.h).
//
// A library ("DOSSCAN._DW", "SCANENG._DW") that `verifier` refuses is
// deleted and the installed library stays. "VIRSIG._DW" is copied into
// kDataTrialDirectory as "VIRSIG.DAT" and loaded there by `checker` (so an
// update package inside it acts on the copy only): accepted, it replaces
// "VIRSIG.DAT"; refused, it is deleted and the installed data stays;
// without a verdict both stay for the next start (trialBlocked says when
// the trial directory's name is taken by what cannot be removed: a file
// that cannot be deleted, a directory that holds directories). A trial
// directory left
// by a start that ended during its trial (a crash in the engine) holding a
// copy of the same "VIRSIG._DW" counts as a refusal, so a file that brings
// the engine down cannot do so at every start.
//
// Every file replaces its target in one step (a move with replace): the
// installed file is never deleted before its replacement is in place, and
// when the move fails (the target is in use by a running program of the
// suite) both files stay as they were and the "._DW" file waits for the
// next start.
DownloadReport InstallDownloadedFiles(FileSystem& fs, const ProgramVerifier& verifier, DataFileChecker& checker,
                                      const char* directory, DownloadSet set);

}  // namespace av
