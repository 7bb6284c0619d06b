// Profile (INI) files held in memory, read and written as the Windows
// profile functions do it. The tests and the native tools use it in place
// of the Windows functions, and the job-file golden bytes come from it (the
// Windows test writes the same jobs with the real functions and compares).
//
// Reading: lines end with CR LF, LF or a lone CR, in any mix; blanks (and
// Ctrl+Z) around lines, section names, keys and values are dropped; "[name]"
// starts a section, the name running to the line's last ']'; any other line,
// "key=value" or a bare "key" (a comment too), is an entry; empty lines are
// dropped. Lines before the first section belong to a nameless section.
// Section and key names compare without regard to ASCII case.
//
// Writing: an existing key keeps its place and gets the new value; a new key
// goes to the end of its section, a new section to the end of the file. The
// value loses its surrounding blanks. Save gives "[name]" and "key=value"
// lines, each ending in CR LF, without empty lines.
#pragma once

#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "environment.h"

namespace av::sched {

class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(const std::string& bytes) { Load(bytes); }

    void Load(const std::string& bytes);
    std::string Save() const;
    bool Empty() const { return sections_.empty(); }

    std::string GetString(const char* section, const char* key, const char* defaultValue, size_t maxChars) const;
    void WriteString(const char* section, const char* key, const char* value);
    std::vector<std::string> GetSection(const char* section) const;
    void WriteSection(const char* section, const std::vector<std::string>& lines);

private:
    struct Entry {
        std::string key;
        std::string value;
        bool hasValue = false;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* FindSection(const char* name);
    const Section* FindSection(const char* name) const;
    static Entry ParseEntry(const std::string& line);
    // The first section of each name (names folded to lower case), so that
    // a file of thousands of sections is looked up in constant time.
    void Reindex();
    void IndexLast();

    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> index_;
};

// ProfileFiles over ProfileText objects, one per file name (names compare
// without regard to case; a null file is "WIN.INI").
class MemoryProfileFiles : public ProfileFiles {
public:
    std::string GetString(const char* file, const char* section, const char* key, const char* defaultValue,
                          size_t maxChars) override;
    bool WriteString(const char* file, const char* section, const char* key, const char* value) override;
    std::vector<std::string> GetSection(const char* file, const char* section) override;
    bool WriteSection(const char* file, const char* section, const std::vector<std::string>& lines) override;
    // The copy of "NAME" is "NAME.NEW".
    std::string StageCopy(const char* file) override;
    bool ReplaceWithStaged(const std::string& staged, const char* file) override;
    void DropStaged(const std::string& staged) override;
    bool ReadWhole(const char* file, std::string& bytes) override;
    // One write (it counts as one, and can be made to fail as one).
    std::string StageText(const char* file, const std::string& bytes) override;

    // A read-only file: every write to it fails and changes nothing.
    void SetReadOnly(const char* file, bool readOnly);
    // Faults: the `n`th write from now (1 = the next one; 0: none) fails
    // and changes nothing, as a full disk would; replacing a file with its
    // copy fails. Writes counts every write asked for, failed ones too.
    void FailNthWrite(int n) { failCountdown_ = n; }
    void FailReplace(bool fail) { failReplace_ = fail; }
    int Writes() const { return writes_; }

    // The file's bytes as Save gives them ("" for a file never written).
    std::string Bytes(const char* file) const;
    void SetBytes(const char* file, const std::string& bytes);
    bool Has(const char* file) const;

private:
    static std::string Name(const char* file);
    // Counts a write; false when it is the one to fail.
    bool WriteGoesThrough();
    std::map<std::string, ProfileText> files_;
    std::set<std::string> readOnly_;
    int failCountdown_ = 0;
    bool failReplace_ = false;
    int writes_ = 0;
};

}  // namespace av::sched
