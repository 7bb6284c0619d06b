/*
 * Keeps the record of a placing as text and uses it at a start to move files back.
 * FinishInterruptedPlacing parses the record, lets UndoPlacing walk it backwards, removes it, and
 * only then sweeps leftovers by name. The order matters: the sweep deletes backups too, so a
 * record that cannot be read, undone or removed makes the function return before it.
 */
#include "placing.h"

#include <cstring>
#include <sstream>

namespace av {

namespace {

constexpr const char* kRecordHeader = "PLACING 1";
constexpr size_t kMaxRecordSize = 64 * 1024;
// Eight characters, a dot and three more, as in kPlacingRecord.
constexpr size_t kMaxBareName = 12;

// A bare file name as the updater writes them: no directory, no drive, no
// parent step.
bool IsBareName(const std::string& name) {
    if (name.empty() || name.size() > kMaxBareName || name == "." || name == "..") return false;
    // A slash or colon could lead out of the program directory, and a space would split one name
    // into two fields of the record.
    return name.find_first_of("\\/: ") == std::string::npos;
}

// Only the name is upper-cased, so the prefix must be given in capitals. A name shorter than the
// prefix fails at its terminating zero.
bool StartsWithNoCase(const char* name, const char* prefix) {
    for (; *prefix; ++name, ++prefix) {
        const char a = (*name >= 'a' && *name <= 'z') ? char(*name - 32) : *name;
        if (a != *prefix) return false;
    }
    return true;
}

// The program directory of a FileSystem, by bare names.
class DirectoryFiles : public PlacingFiles {
public:
    DirectoryFiles(FileSystem& fs, std::string directory) : fs_(fs), directory_(std::move(directory)) {}
    bool Exists(const char* name) override {
        FileInfo info;
        return fs_.Stat(Path(name).c_str(), info);
    }
    bool Replace(const char* from, const char* to) override { return fs_.Replace(Path(from).c_str(), Path(to).c_str()); }
    bool Remove(const char* name) override { return fs_.Remove(Path(name).c_str()); }

private:
    // Plain joining: a directory that is not empty must bring its trailing backslash.
    std::string Path(const char* name) const { return directory_ + name; }
    FileSystem& fs_;
    std::string directory_;
};

}  // namespace

std::string FormatPlacingRecord(const std::vector<PlacedFile>& files) {
    std::string text = std::string(kRecordHeader) + "\r\n";
    for (const PlacedFile& f : files)
        text += f.staged + " " + f.backup + " " + f.target + " " + (f.keptAside ? "1" : "0") + "\r\n";
    return text;
}

bool ParsePlacingRecord(const std::string& text, std::vector<PlacedFile>& out) {
    out.clear();
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    // getline stops at the line feed and leaves the carriage return, which would make the header
    // comparison fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != kRecordHeader) return false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::istringstream fields(line);
        PlacedFile f;
        std::string kept, extra;
        // Exactly four fields are accepted. One bad line rejects the whole record, since undoing
        // only some files would leave a mix of old and new ones.
        if (!(fields >> f.staged >> f.backup >> f.target >> kept) || (fields >> extra) ||
            !IsBareName(f.staged) || !IsBareName(f.backup) || !IsBareName(f.target) || (kept != "0" && kept != "1")) {
            out.clear();
            return false;
        }
        f.keptAside = kept == "1";
        out.push_back(f);
    }
    return true;
}

bool UndoPlacing(PlacingFiles& files, const std::vector<PlacedFile>& placed) {
    // A failed step is remembered but does not stop the loop, so the other files still get their
    // chance.
    bool undone = true;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        // Moving the backup uses it up, so a repeated run finds none and, with keptAside set,
        // leaves the target alone. A new file is removed only when its staged name is gone, the
        // sign that it was moved in.
        const PlacedFile& f = *it;
        if (files.Exists(f.backup.c_str())) {
            // The installed file was kept aside: it goes back over whatever
            // came in.
            if (!files.Replace(f.backup.c_str(), f.target.c_str())) undone = false;
        } else if (!f.keptAside && !files.Exists(f.staged.c_str()) && files.Exists(f.target.c_str())) {
            // A file that was not there before, moved in.
            if (!files.Remove(f.target.c_str())) undone = false;
        }
    }
    return undone;
}

bool IsPlacingLeftover(const char* name) {
    if (!name || std::strlen(name) != std::strlen(kPlacingRecord)) return false;
    const char* dot = std::strrchr(name, '.');
    if (!dot || !StartsWithNoCase(dot, ".$T$")) return false;
    // The last prefix covers both the record (PLAC) and its temporary name (PLAN).
    return StartsWithNoCase(name, "$AV$S") || StartsWithNoCase(name, "$AV$B") || StartsWithNoCase(name, "$AV$PLA");
}

bool FinishInterruptedPlacing(FileSystem& fs, const char* directory) {
    const std::string dir = directory ? directory : "";
    DirectoryFiles files(fs, dir);
    std::string text;
    if (files.Exists(kPlacingRecord)) {
        std::vector<PlacedFile> placed;
        // A record we cannot read keeps every file it may name.
        if (!fs.Read((dir + kPlacingRecord).c_str(), text, kMaxRecordSize) || !ParsePlacingRecord(text, placed))
            return false;
        if (!UndoPlacing(files, placed) || !files.Remove(kPlacingRecord)) return false;
    }
    // No placing is under way: staged files, kept-aside files of a placing
    // that finished, a record never moved into place.
    std::vector<DirectoryEntry> entries;
    std::string listed = dir;
    // The listing takes the directory without its trailing backslash; a lone backslash stays, as
    // cutting it would leave nothing.
    if (listed.size() > 1 && listed.back() == '\\') listed.pop_back();
    if (fs.List(listed.c_str(), entries)) {
        // A failed removal is ignored here: the file stays and is tried again at the next sweep.
        for (const DirectoryEntry& e : entries)
            if (!e.info.isDirectory && IsPlacingLeftover(e.name.c_str())) files.Remove(e.name.c_str());
    }
    return true;
}

}  // namespace av
