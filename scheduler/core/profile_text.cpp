/*
 * Parses INI text into an ordered list of sections and entries, answers lookups and edits on it,
 * and writes it back in a uniform form. Section lookups go through index_, which maps a folded
 * name to a position in sections_, so a change that adds, removes or moves sections must update
 * the index before the next lookup. Keys are searched in order within their section.
 * MemoryProfileFiles keeps one such text per lower-case file name and adds a write counter, a
 * read-only set and forced failures, which WriteString and WriteSection consult before they touch
 * a text.
 */
#include "profile_text.h"

#include <cstring>

namespace av::sched {

namespace {

// Blanks as the profile functions see them: white space and the old end of
// file mark (Ctrl+Z).
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Folded(const char* name) {
    std::string t = Trim(name ? name : "");
    for (char& c : t) c = Lower(c);
    return t;
}

// `a` (trimmed already) and `b` without its surrounding blanks, compared
// without regard to case (no copy made: it runs for every key looked at).
bool SameName(const std::string& a, const char* b) {
    if (!b) b = "";
    size_t begin = 0, end = std::strlen(b);
    while (begin < end && IsBlank(b[begin])) ++begin;
    while (end > begin && IsBlank(b[end - 1])) --end;
    if (a.size() != end - begin) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[begin + i])) return false;
    return true;
}

}  // namespace

// The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". Without one hasValue
// stays false, and Save writes the bare key back without adding '='.
ProfileText::Entry ProfileText::ParseEntry(const std::string& line) {
    Entry e;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
        e.key = Trim(line);
        return e;
    }
    e.key = Trim(line.substr(0, eq));
    e.value = Trim(line.substr(eq + 1));
    e.hasValue = true;
    return e;
}

void ProfileText::Load(const std::string& bytes) {
    sections_.clear();
    size_t pos = 0;
    while (pos < bytes.size()) {
        // A line ends at LF, CR LF or a lone CR (the CR LF's LF then ends
        // an empty line, which is dropped).
        size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        std::string line = Trim(bytes.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        // "[name]": the name runs to the line's last ']' (the text behind it
        // is dropped); a '[' line without one is an entry.
        const size_t close = line[0] == '[' ? line.rfind(']') : std::string::npos;
        if (close != std::string::npos) {
            Section s;
            // For "[Jobs] x" close is 5, and the 4 characters from position 1 give "Jobs".
            s.name = Trim(line.substr(1, close - 1));
            sections_.push_back(std::move(s));
            continue;
        }
        if (sections_.empty()) sections_.push_back(Section{});
        sections_.back().entries.push_back(ParseEntry(line));
    }
    Reindex();
}

// emplace leaves an existing name alone, so of several sections with one name the earliest is the
// one found.
void ProfileText::Reindex() {
    index_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(Folded(sections_[i].name.c_str()), i);
}

// Covers only the section just appended, whose position is the last; the others keep theirs, so no
// full rebuild is needed.
void ProfileText::IndexLast() { index_.emplace(Folded(sections_.back().name.c_str()), sections_.size() - 1); }

std::string ProfileText::Save() const {
    std::string out;
    for (const Section& s : sections_) {
        if (!s.name.empty()) {
            out += '[';
            out += s.name;
            out += "]\r\n";
        }
        for (const Entry& e : s.entries) {
            out += e.key;
            if (e.hasValue) {
                out += '=';
                out += e.value;
            }
            out += "\r\n";
        }
    }
    return out;
}

// The pointer leads into sections_ and must not be used once a section is added or erased.
ProfileText::Section* ProfileText::FindSection(const char* name) {
    auto it = index_.find(Folded(name));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

const ProfileText::Section* ProfileText::FindSection(const char* name) const {
    auto it = index_.find(Folded(name));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

std::string ProfileText::GetString(const char* section, const char* key, const char* defaultValue,
                                   size_t maxChars) const {
    std::string value = defaultValue ? defaultValue : "";
    if (const Section* s = FindSection(section)) {
        for (const Entry& e : s->entries) {
            if (!SameName(e.key, key)) continue;
            // The first matching key decides. A bare key yields "" here, not the default.
            value = e.value;
            // One pair of enclosing quotes goes.
            if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
                value = value.substr(1, value.size() - 2);
            break;
        }
    }
    // The cut comes after the quotes are gone, so they don't count against maxChars, and it
    // applies to the default too.
    if (value.size() > maxChars) value.resize(maxChars);
    return value;
}

// Null arguments select the action: no section does nothing, no key deletes the whole section, no
// value deletes the key's first entry; otherwise the value is stored.
void ProfileText::WriteString(const char* section, const char* key, const char* value) {
    if (!section) return;
    Section* s = FindSection(section);
    if (!key) {
        if (s) {
            sections_.erase(sections_.begin() + (s - sections_.data()));
            // Erasing shifts the later positions, and may uncover a second section of the same
            // name, so the index is rebuilt in full.
            Reindex();
        }
        return;
    }
    if (!value) {
        if (!s) return;
        for (size_t i = 0; i < s->entries.size(); ++i)
            if (SameName(s->entries[i].key, key)) {
                s->entries.erase(s->entries.begin() + long(i));
                return;
            }
        return;
    }
    if (!s) {
        Section fresh;
        fresh.name = Trim(section);
        sections_.push_back(std::move(fresh));
        IndexLast();
        s = &sections_.back();
    }
    for (Entry& e : s->entries)
        if (SameName(e.key, key)) {
            e.value = Trim(value);
            e.hasValue = true;
            return;
        }
    s->entries.push_back(Entry{Trim(key), Trim(value), true});
}

// Unlike GetString this returns values with their enclosing quotes.
std::vector<std::string> ProfileText::GetSection(const char* section) const {
    std::vector<std::string> lines;
    if (const Section* s = FindSection(section))
        for (const Entry& e : s->entries) lines.push_back(e.hasValue ? e.key + "=" + e.value : e.key);
    return lines;
}

void ProfileText::WriteSection(const char* section, const std::vector<std::string>& lines) {
    if (!section) return;
    Section* s = FindSection(section);
    if (!s) {
        Section fresh;
        fresh.name = Trim(section);
        sections_.push_back(std::move(fresh));
        IndexLast();
        s = &sections_.back();
    }
    s->entries.clear();
    for (const std::string& line : lines) {
        Entry e = ParseEntry(line);
        // Lines without a key, such as "" or "=x", are dropped; with no lines left the section
        // stays, empty.
        if (!e.key.empty()) s->entries.push_back(std::move(e));
    }
}

std::string MemoryProfileFiles::Name(const char* file) {
    std::string n = file ? file : "WIN.INI";
    for (char& c : n) c = Lower(c);
    return n;
}

std::string MemoryProfileFiles::GetString(const char* file, const char* section, const char* key,
                                          const char* defaultValue, size_t maxChars) {
    // Looked up with find, since files_[...] would create the file and make Has true after a mere
    // read.
    auto it = files_.find(Name(file));
    if (it == files_.end()) {
        std::string value = defaultValue ? defaultValue : "";
        if (value.size() > maxChars) value.resize(maxChars);
        return value;
    }
    return it->second.GetString(section, key, defaultValue, maxChars);
}

bool MemoryProfileFiles::WriteGoesThrough() {
    ++writes_;
    // After FailNthWrite(2) the next call takes the count to 1 and passes, the second takes it to
    // 0 and fails; from then on it is 0 and writes pass again.
    return failCountdown_ <= 0 || --failCountdown_ != 0;
}

bool MemoryProfileFiles::WriteString(const char* file, const char* section, const char* key, const char* value) {
    // The write is counted first, so one refused for a read-only file also uses up the countdown.
    if (!WriteGoesThrough() || readOnly_.count(Name(file))) return false;
    files_[Name(file)].WriteString(section, key, value);
    return true;
}

std::vector<std::string> MemoryProfileFiles::GetSection(const char* file, const char* section) {
    auto it = files_.find(Name(file));
    return it == files_.end() ? std::vector<std::string>() : it->second.GetSection(section);
}

bool MemoryProfileFiles::WriteSection(const char* file, const char* section, const std::vector<std::string>& lines) {
    if (!WriteGoesThrough() || readOnly_.count(Name(file))) return false;
    files_[Name(file)].WriteSection(section, lines);
    return true;
}

std::string MemoryProfileFiles::StageCopy(const char* file) {
    const std::string name = Name(file);
    if (readOnly_.count(name)) return std::string();
    const std::string staged = name + ".new";
    files_.erase(staged);
    auto it = files_.find(name);
    // A file that doesn't exist gets no copy, but its staged name is still returned; the first
    // write to that name creates it.
    if (it != files_.end()) files_[staged] = it->second;
    return staged;
}

bool MemoryProfileFiles::ReplaceWithStaged(const std::string& staged, const char* file) {
    auto it = files_.find(Name(staged.c_str()));
    if (failReplace_ || it == files_.end()) {
        DropStaged(staged);
        // With neither copy nor file there is nothing to replace, and that counts as success; a
        // missing copy beside an existing file is a failure.
        return !failReplace_ && !files_.count(Name(file));
    }
    files_[Name(file)] = it->second;
    files_.erase(it);
    return true;
}

void MemoryProfileFiles::DropStaged(const std::string& staged) { files_.erase(Name(staged.c_str())); }

bool MemoryProfileFiles::ReadWhole(const char* file, std::string& bytes) {
    bytes = Bytes(file);
    return true;
}

std::string MemoryProfileFiles::StageText(const char* file, const std::string& bytes) {
    const std::string name = Name(file);
    const std::string staged = name + ".new";
    // An older copy goes even when the write then fails, so no stale text can be taken for the new
    // one.
    files_.erase(staged);
    if (!WriteGoesThrough() || readOnly_.count(name)) return std::string();
    files_[staged].Load(bytes);
    return staged;
}

void MemoryProfileFiles::SetReadOnly(const char* file, bool readOnly) {
    if (readOnly)
        readOnly_.insert(Name(file));
    else
        readOnly_.erase(Name(file));
}

std::string MemoryProfileFiles::Bytes(const char* file) const {
    auto it = files_.find(Name(file));
    return it == files_.end() ? std::string() : it->second.Save();
}

// Bypasses the counter and the read-only set, so a test can prepare any file.
void MemoryProfileFiles::SetBytes(const char* file, const std::string& bytes) { files_[Name(file)].Load(bytes); }

bool MemoryProfileFiles::Has(const char* file) const { return files_.count(Name(file)) != 0; }

}  // namespace av::sched
