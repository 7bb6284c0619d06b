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
    kEngineUnusable,  // a downloaded engine cannot be bound or make a handle: no verdict on the data
};

// Loads "VIRSIG.DAT" of a directory through the engine that the program
// will run.
class DataFileChecker {
public:
    virtual ~DataFileChecker() = default;
    // `directory` has its trailing backslash. `engineFile` (a full path) is
    // a downloaded engine the data will run with; null: the installed one.
    virtual DataTrial TrialLoad(const char* directory, const char* engineFile) = 0;
};

// The trial load through an engine binding: `bind` binds the engine (true on
// success; `unbind` is called afterwards in any case), a handle is made
// without a window, its data directory set and the data loaded with the
// engine's default option words; the handle is then unloaded and
// terminated. A load that runs out of memory gives no verdict.
class EngineDataChecker : public DataFileChecker {
public:
    using Bind = std::function<bool(EngineBinding& binding)>;
    using BindFile = std::function<bool(EngineBinding& binding, const char* engineFile)>;
    using Unbind = std::function<void(EngineBinding& binding)>;
    EngineDataChecker(Bind bind, Unbind unbind) : bind_(std::move(bind)), unbind_(std::move(unbind)) {}
    // A trial with a downloaded engine binds it through `bindFile`; an
    // engine file that cannot be bound or whose handle cannot be made is
    // then kEngineUnusable, unless memory ran out (`outOfMemory` says so for a bind
    // that failed). Without it, `bind` serves every trial.
    void BindDownloadedEngines(BindFile bindFile, std::function<bool()> outOfMemory) {
        bindFile_ = std::move(bindFile);
        outOfMemory_ = std::move(outOfMemory);
    }
    DataTrial TrialLoad(const char* directory, const char* engineFile) override;
    // The engine bound is itself a download on trial: one that cannot be
    // bound or whose handle cannot be made is refused, unless memory ran
    // out (`outOfMemory` says so for a bind that failed).
    void RefuseUnusableEngine(std::function<bool()> outOfMemory) {
        refuseUnusable_ = true;
        outOfMemory_ = std::move(outOfMemory);
    }

private:
    Bind bind_;
    BindFile bindFile_;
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
// `engineFile`: as for DataFileChecker::TrialLoad.
DataTrial TryDataFile(FileSystem& fs, DataFileChecker& checker, const char* dataFile, const char* directory,
                      const char* engineFile = nullptr);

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
    bool engineRefused = false;  // "SCANENG._DW" alone cannot run the installed data: deleted
    // The engine and data update waits for the next start: a file of the
    // installed pair is in use and cannot be moved aside, the placing could
    // not be made (no room), or an earlier placing is not undone yet.
    bool updateWaits = false;
    // The update went in, but a replaced file is still held by a running
    // program (the monitor, a scanner): it runs the previous engine
    // until it starts again.
    bool previousHeld = false;
    // The engine and data update ("SCANENG._DW", "VIRSIG._DW", or one of
    // them) went in: what it brought is in use from this start on.
    bool updateInstalled = false;
};

// Installs the downloaded files of `set` in `directory` (which has its
// trailing backslash). First, an update placing that a crash stopped is
// undone and its leftovers removed (FinishInterruptedPlacing, placing.h).
//
// "DOSSCAN._DW" (desktop set) goes in on its own: `verifier` refuses it
// (then it is deleted and the installed library stays) or it replaces
// "DOSSCAN.DLL" in one step (a move with replace; a target in use keeps
// both files as they were for the next start).
//
// The engine ("SCANENG._DW") and the data ("VIRSIG._DW") go in as one pair,
// together or not at all, so that the installation never runs new data
// beside an old engine or the reverse:
// - an engine download `verifier` refuses is deleted, and is no part of the
//   pair;
// - the data the pair will run with (the download, or else the installed
//   "VIRSIG.DAT") is copied into kDataTrialDirectory and loaded there by
//   `checker` with the engine the pair will run with (the downloaded one
//   when there is one): accepted, the pair is placed; refused data is
//   deleted (the engine download is then tried alone with the installed
//   data); an engine download that refuses the installed data, or that
//   cannot be bound or make a handle (then the data download is tried
//   with the installed engine), is deleted;
//   without a verdict both wait for the next start (trialBlocked says when
//   the trial directory's name is taken by what cannot be removed). A trial
//   directory left by a start that ended during its trial (a crash in the
//   engine) holding a copy of the same data counts as a refusal, so a pair
//   that brings the engine down cannot do so at every start.
// - The pair is placed through a placing record (placing.h), as an update
//   package's files are: the downloads are copied to staging names, each
//   installed file is moved aside (a loaded engine can be) and its new one
//   moved in; a crash at any step is undone at the next start, the
//   downloads still there. A file that cannot be moved aside (in use) puts
//   the installed pair back and keeps both downloads for the next start
//   (updateWaits). A pair that went in sets updateInstalled; a replaced
//   file still held once the pair is in is removed by a later start
//   (previousHeld).
DownloadReport InstallDownloadedFiles(FileSystem& fs, const ProgramVerifier& verifier, DataFileChecker& checker,
                                      const char* directory, DownloadSet set);

}  // namespace av
