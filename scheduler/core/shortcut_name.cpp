/*
 * Works out a shortcut's name from an installer's control file or log, and falls back to the
 * program's own file name. GetShortcutName picks the source, cuts it to kInstallFileMax and
 * accepts the name found only if it passes IsSafeShortcutName. ShortcutPath joins folder and name
 * without a check of its own.
 */
#include "shortcut_name.h"

#include "job.h"

namespace av::sched {

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// A zero-terminated text inside a field of `size` bytes.
std::string FieldText(const std::string& bytes, size_t offset, size_t size) {
    std::string field = bytes.substr(offset, size);
    size_t nul = field.find('\0');
    return nul == std::string::npos ? field : field.substr(0, nul);
}

bool FromControlFile(const std::string& ctl, const std::string& programName, std::string& name) {
    // Steps by whole records and stops at the first match; a shorter rest at the end is ignored.
    for (size_t at = 0; at + kInstallRecordSize <= ctl.size(); at += kInstallRecordSize) {
        if (FieldText(ctl, at + kInstallFileNameOffset, kInstallFileNameSize).find(programName) == std::string::npos)
            continue;
        name = FieldText(ctl, at + kInstallShortcutOffset, kInstallShortcutSize);
        return true;
    }
    return false;
}

bool FromLogFile(const std::string& log, std::string& name) {
    bool afterMarker = false;
    size_t pos = 0;
    while (pos < log.size()) {
        size_t end = log.find('\n', pos);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() > kInstallLogLineMax) line.resize(kInstallLogLineMax);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        size_t slash = line.rfind('\\');
        // The link line must directly follow the marker line, as afterMarker is set anew for each
        // line passed over. From "Shell Link: C:\X\Jobs.lnk" the name is "Jobs".
        if (afterMarker && line.find("Shell Link:") != std::string::npos && slash != std::string::npos) {
            name = line.substr(slash + 1);
            size_t lnk = name.find(".lnk");
            if (lnk != std::string::npos) name.resize(lnk);
            return true;
        }
        afterMarker = line == "JOBS MANAGER";
    }
    return false;
}

}  // namespace

std::string DefaultShortcutName(const std::string& programPath) {
    std::string name = FileNamePart(programPath);
    // The first dot ends the name: "A.B.EXE" gives "A".
    size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsSafeShortcutName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            return false;
    return true;
}

std::string GetShortcutName(const std::string& programPath, const std::string* ctl, const std::string* log) {
    const std::string fallback = DefaultShortcutName(programPath);
    std::string found;
    bool ok = false;
    // The log is used only when there is no control file; a control file without a match leads to
    // the fallback. Only the program name is upper-cased, so the control file's text has to be
    // upper case to match.
    if (ctl)
        ok = FromControlFile(ctl->substr(0, kInstallFileMax), Upper(FileNamePart(programPath)), found);
    else if (log)
        ok = FromLogFile(log->substr(0, kInstallFileMax), found);
    return ok && IsSafeShortcutName(found) ? found : fallback;
}

std::string ShortcutPath(const std::string& folder, const std::string& name) { return folder + "\\" + name + ".lnk"; }

}  // namespace av::sched
