/*
 * Decides which running programs procstop ends and runs the whole job. A test on the window title
 * and one on the program path filter the windows that a StopperSystem reports, and both must pass
 * before a process id is kept. The list is complete before the first process is ended, and the
 * driver is dealt with after that. The exit code depends on the driver calls alone.
 */
#include "stop_list.h"

#include <algorithm>

namespace av::stop {

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Upper case, "/" as "\", and no trailing backslash.
std::string DirectoryKey(std::string path) {
    path = Upper(std::move(path));
    std::replace(path.begin(), path.end(), '/', '\\');
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

}  // namespace

bool TitleMatches(const std::string& title) {
    // The cut comes before the search, so an "INSTALL" past the first 148 characters spares
    // nothing.
    std::string upper = Upper(title.substr(0, kTitleMax));
    if (upper.find(kSkipWord) != std::string::npos) return false;
    for (const char* word : kTitleWords)
        if (upper.compare(0, std::char_traits<char>::length(word), word) == 0) return true;
    return false;
}

bool IsSuiteProgram(const std::string& imagePath, const std::string& ownDirectory) {
    std::string image = DirectoryKey(imagePath);
    size_t slash = image.rfind('\\');
    if (slash == std::string::npos) return false;
    std::string own = DirectoryKey(ownDirectory);
    // An empty own directory must be refused: the last backslash of "\TASKPLAN.EXE" is at 0, and
    // the empty text before it would compare equal. With "C:\AV" the image "C:\AV\TASKPLAN.EXE"
    // has it at 5, the directory's length.
    if (own.empty() || image.compare(0, slash, own) != 0 || slash != own.size()) return false;
    const std::string name = image.substr(slash + 1);
    for (const char* program : kSuitePrograms)
        if (name == program) return true;
    return false;
}

void ProcessList::Add(uint32_t id) {
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
}

ProcessList CollectSuiteProcesses(StopperSystem& system) {
    ProcessList list;
    const std::string own = system.OwnDirectory();
    for (const TopWindow& window : system.TopWindows()) {
        if (!window.processKnown || !TitleMatches(window.title)) continue;
        std::string image;
        if (!system.ProcessImage(window.process, image) || !IsSuiteProgram(image, own)) continue;
        list.Add(window.process);
    }
    return list;
}

int RunStopper(StopperSystem& system) {
    const ProcessList suite = CollectSuiteProcesses(system);
    for (uint32_t id : suite.Ids()) system.Terminate(id, kTerminateExitCode);
    if (!system.OpenDriver()) return kExitNoDriver;
    const bool released = system.ReleaseDriver();
    // Closed before the two results are joined, so a failed release cannot skip it.
    const bool closed = system.CloseDriver();
    return released && closed ? kExitReleased : kExitReleaseFailed;
}

}  // namespace av::stop
