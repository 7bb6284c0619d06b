// Which windows procstop ends, and the processes it ends.
//
// A window is matched when its title, upper-cased, contains one of the
// title words and does not contain the skip word "INSTALL" (so a set-up
// program of the suite is never ended). The title words are those the
// suite's window titles begin with: the maker's name, the desktop scanner's
// and the monitor's product names. Each is upper case and followed by one
// blank, so a longer word that merely begins the same way does not match.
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

// The exit code the ended processes get: -9.
inline constexpr uint32_t kTerminateExitCode = 0xFFFFFFF7u;
// procstop's own exit codes: no monitor driver, or the result of closing it.
inline constexpr int kExitNoDriver = -1;

bool TitleMatches(const std::string& title);

// Process ids in the order their first matching window was met, each once.
class ProcessList {
public:
    void Add(uint32_t id);
    const std::vector<uint32_t>& Ids() const { return ids_; }
    void Clear() { ids_.clear(); }

private:
    std::vector<uint32_t> ids_;
};

}  // namespace av::stop
