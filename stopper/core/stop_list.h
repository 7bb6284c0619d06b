// Which windows procstop ends, and the processes it ends.
//
// A window is matched when its title, upper-cased, begins with one of the
// title words and does not contain the skip word "INSTALL" (so a set-up
// program of the suite is never ended), and when the program of the
// window's process is one of the suite's programs in procstop's own
// directory. The title words are those the suite's window titles begin
// with: the maker's name, the desktop scanner's and the monitor's product
// names. Each is upper case and followed by one blank, so a longer word
// that merely begins the same way does not match. A title alone proves
// nothing: an editor showing "zOrV notes.txt" or a folder named "Tovo
// reports" bears one of the words too, and ending it would lose the user's
// work.
//
// Only the first kTitleMax characters of a title are looked at, as many as
// the title is read with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace av::stop {

inline constexpr const char* kSkipWord = "INSTALL";
inline constexpr int kTitleWordCount = 4;
inline constexpr const char* kTitleWords[kTitleWordCount] = {"ZORV ", "TOVO ", "WATCHKEEP ", "SCANDESK "};
inline constexpr size_t kTitleMax = 148;
// The suite's programs, as their files are named in the program directory.
inline constexpr int kSuiteProgramCount = 4;
inline constexpr const char* kSuitePrograms[kSuiteProgramCount] = {"SCANDESK.EXE", "GUARDMON.EXE", "TASKPLAN.EXE",
                                                                    "FETCHUPD.EXE"};

// The exit code the ended processes get: -9.
inline constexpr uint32_t kTerminateExitCode = 0xFFFFFFF7u;
// procstop's own exit codes: no monitor driver; the driver released and
// its handle closed; the release (or the closing) failed.
inline constexpr int kExitNoDriver = -1;
inline constexpr int kExitReleased = 1;
inline constexpr int kExitReleaseFailed = 0;

bool TitleMatches(const std::string& title);

// Whether `imagePath` (a process's program file) is one of the suite's
// programs lying directly in `ownDirectory` (procstop's directory, with or
// without its trailing backslash). Letters compare without regard to case
// and "/" counts as "\".
bool IsSuiteProgram(const std::string& imagePath, const std::string& ownDirectory);

// Process ids in the order their first matching window was met, each once.
class ProcessList {
public:
    void Add(uint32_t id);
    const std::vector<uint32_t>& Ids() const { return ids_; }
    void Clear() { ids_.clear(); }

private:
    std::vector<uint32_t> ids_;
};

// A top-level window as the walk meets it.
struct TopWindow {
    bool processKnown = false;  // GetWindowThreadProcessId answered
    uint32_t process = 0;
    std::string title;
};

// What procstop needs of the system.
class StopperSystem {
public:
    virtual ~StopperSystem() = default;
    // The top-level windows, in the order the walk meets them.
    virtual std::vector<TopWindow> TopWindows() = 0;
    // The program file of a process; false when it cannot be asked.
    virtual bool ProcessImage(uint32_t process, std::string& path) = 0;
    // procstop's own directory.
    virtual std::string OwnDirectory() = 0;
    // Ends the process with the exit code; failures pass silently.
    virtual void Terminate(uint32_t process, uint32_t exitCode) = 0;
    // The monitor driver: open it, send the release (no input, no output),
    // close the handle. Each true on success.
    virtual bool OpenDriver() = 0;
    virtual bool ReleaseDriver() = 0;
    virtual bool CloseDriver() = 0;
};

// The processes to end: for each window whose process is known, whose
// title matches and whose program is one of the suite's in the own
// directory, its process, once. A window whose process or program cannot
// be identified is passed over and the walk goes on.
ProcessList CollectSuiteProcesses(StopperSystem& system);

// The whole run: end the suite's processes, then release the monitor
// driver. Returns the exit code.
int RunStopper(StopperSystem& system);

}  // namespace av::stop
