#include "service_package.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_names.h"

namespace updater {

namespace {

constexpr uint8_t kMagic0 = 'K';
constexpr uint8_t kMagic1 = 'P';
constexpr size_t kPackageHeader = 10;
constexpr size_t kEntryHeader = 8;
constexpr uint8_t kMarker = 'X';
constexpr uint8_t kActionRun = 0x80;
constexpr uint8_t kActionRename = 0x40;
constexpr uint8_t kFlagExtract = 0x02;
constexpr uint32_t kNamesSize = 2 * kPackageNameField;
constexpr unsigned kMaxNumberedName = 999;  // three digits

uint32_t ReadU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool ReadExactly(PackageInput& input, uint8_t* buffer, size_t size) { return input.Read(buffer, size) == size; }

bool SkipBody(PackageInput& input, uint32_t length) {
    uint8_t piece[kPackagePiece];
    while (length > 0) {
        const size_t n = length < kPackagePiece ? length : kPackagePiece;
        if (!ReadExactly(input, piece, n)) return false;
        length -= uint32_t(n);
    }
    return true;
}

// The extension of the updater's own temporary files.
constexpr const char* kTemporaryExtension = "$T$";
constexpr const char* kDataFile = "VIRSIG.DAT";
constexpr const char* kEngineFile = "SCANENG.DLL";

bool IsTemporaryName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot && commlib::SameName(dot + 1, kTemporaryExtension);
}

// A 13-byte name field: zero-terminated within the field, and a bare 8.3
// name that is not of our temporary kind.
bool ReadName(PackageInput& input, char* name) {
    uint8_t field[kPackageNameField];
    if (!ReadExactly(input, field, sizeof field)) return false;
    if (field[kPackageNameField - 1] != 0) return false;
    std::memcpy(name, field, sizeof field);
    return commlib::IsBareDosName(name) && !IsTemporaryName(name);
}

std::string Numbered(const char* format, unsigned number) {
    char name[kPackageNameField];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

// An entry read, checked and staged, waiting to be put in place.
struct StagedEntry {
    std::string staged;  // its staging file
    std::string backup;  // where an installed file of its first name is kept aside
    std::string first, second;
    uint8_t actions = 0;
    bool renamedInPlacing = false;  // put straight under its second name

    std::string FinalName() const { return (actions & kActionRename) ? second : first; }
    std::string PlacedName() const { return renamedInPlacing ? second : first; }
};

// True when the two entries write a file of the same name (the first
// name, and the second one when the entry is moved there).
bool SharesAName(const StagedEntry& a, const StagedEntry& b) {
    const bool aMoves = (a.actions & kActionRename) != 0, bMoves = (b.actions & kActionRename) != 0;
    return commlib::SameName(a.first.c_str(), b.first.c_str()) ||
           (bMoves && commlib::SameName(a.first.c_str(), b.second.c_str())) ||
           (aMoves && commlib::SameName(a.second.c_str(), b.first.c_str())) ||
           (aMoves && bMoves && commlib::SameName(a.second.c_str(), b.second.c_str()));
}

class Unpacker {
public:
    Unpacker(PackageInput& input, PackageTarget& target, PackageProgress& progress)
        : input_(input), target_(target), progress_(progress) {}

    PackageResult Run();

private:
    bool ReadPackage();
    bool Stage(uint32_t length, uint8_t actions);
    bool CopyBody(uint32_t size);
    bool CheckFinalFiles();
    bool Place(PackageResult& result);
    bool WriteRecord(const std::vector<av::PlacedFile>& placed);
    std::string FreeName(const char* format, unsigned& number);
    void RemoveStaged();
    void Act(PackageResult& result);

    PackageInput& input_;
    PackageTarget& target_;
    PackageProgress& progress_;
    std::vector<StagedEntry> entries_;
    std::vector<std::string> created_;  // staging files made so far
    unsigned stageNumber_ = 0, backupNumber_ = 0;
    uint8_t extracted_ = 0;  // eight bits, as the counter shown
    uint32_t total_ = 0;
};

PackageResult Unpacker::Run() {
    PackageResult result;
    if (!ReadPackage() || !CheckFinalFiles()) {
        RemoveStaged();
        return result;
    }
    progress_.Status("Preparing the file");
    if (!Place(result)) {
        RemoveStaged();
        return result;
    }
    result.installed = true;
    // An engine put in place stays there (the check refuses one moved
    // away).
    for (const StagedEntry& e : entries_)
        if (commlib::SameName(e.PlacedName().c_str(), kEngineFile)) result.engineReplaced = true;
    Act(result);
    if (result.failedStep.empty()) progress_.Status("Terminating");
    return result;
}

bool Unpacker::ReadPackage() {
    progress_.Status("Locating the downloaded file");
    progress_.Status("Reading the downloaded file");
    uint8_t header[kPackageHeader];
    if (!ReadExactly(input_, header, sizeof header)) return false;
    if (header[0] != kMagic0 || header[1] != kMagic1) return false;
    const unsigned count = header[2];
    for (unsigned i = 0; i < count; ++i) {
        uint8_t entry[kEntryHeader];
        if (!ReadExactly(input_, entry, sizeof entry)) return false;
        if (entry[4] != kMarker) return false;
        const uint32_t length = ReadU32LE(entry);
        const uint8_t actions = entry[5];
        const bool extract = (entry[6] & kFlagExtract) != 0 && entry[7] == 0;
        if (!extract) {
            if (!SkipBody(input_, length)) return false;
            continue;
        }
        if (!Stage(length, actions)) return false;
    }
    uint8_t trailer = 0;
    return ReadExactly(input_, &trailer, 1) && trailer == kMarker;
}

bool Unpacker::CopyBody(uint32_t size) {
    uint8_t piece[kPackagePiece];
    uint32_t done = 0;
    int lastPercent = -1;
    while (done < size) {
        const size_t n = size - done < kPackagePiece ? size - done : kPackagePiece;
        if (!ReadExactly(input_, piece, n)) return false;
        if (!target_.WriteTemp(piece, n)) return false;
        done += uint32_t(n);
        total_ += uint32_t(n);
        progress_.Bytes(done, size, total_);
        const int percent = int(uint64_t(done) * 100 / size);
        if (percent != lastPercent) {
            progress_.Percent(percent);
            lastPercent = percent;
        }
    }
    return true;
}

bool Unpacker::Stage(uint32_t length, uint8_t actions) {
    if (length < kNamesSize) return false;
    StagedEntry e;
    char first[kPackageNameField], second[kPackageNameField];
    if (!ReadName(input_, first) || !ReadName(input_, second)) return false;
    e.first = first;
    e.second = second;
    e.actions = actions;
    // No two extracted entries land under one name: otherwise a rename could
    // put one entry's bytes where another is run.
    for (const StagedEntry& other : entries_)
        if (SharesAName(other, e)) return false;

    ++extracted_;
    char text[64];
    std::snprintf(text, sizeof text, "%s (%d)", second, int(extracted_));
    progress_.CurrentFile(text);
    progress_.Status("Extracting the file");

    e.staged = FreeName(kPackageStageFormat, stageNumber_);
    e.backup = FreeName(kPackageBackupFormat, backupNumber_);
    if (e.staged.empty() || e.backup.empty()) return false;
    created_.push_back(e.staged);
    if (!target_.CreateTemp(e.staged.c_str())) return false;
    const bool copied = CopyBody(length - kNamesSize);
    if (!target_.CloseTemp() || !copied) return false;

    // Code is checked before it is put where it could run.
    const bool run = (actions & kActionRun) != 0;
    const bool rename = (actions & kActionRename) != 0;
    const bool program = run || IsProgramName(first) || (rename && IsProgramName(second));
    if (program && !target_.Verify(e.staged.c_str())) return false;
    entries_.push_back(e);
    return true;
}

// The data and the engine the program directory will hold once the package
// is in, each by the name it ends with: the data loads in the engine.
bool Unpacker::CheckFinalFiles() {
    const StagedEntry* engine = nullptr;
    const StagedEntry* data = nullptr;
    for (const StagedEntry& e : entries_) {
        const std::string final = e.FinalName();
        for (const char* kept : {kEngineFile, kDataFile}) {
            // Put in place, then moved away: neither the installed file nor
            // the package's would be left.
            if (commlib::SameName(e.first.c_str(), kept) && !commlib::SameName(final.c_str(), kept)) return false;
        }
        if (commlib::SameName(final.c_str(), kEngineFile)) engine = &e;
        if (commlib::SameName(final.c_str(), kDataFile)) data = &e;
    }
    if (!engine && !data) return true;
    return target_.CheckData(data ? data->staged.c_str() : kDataFile, engine ? engine->staged.c_str() : kEngineFile);
}

// The lowest free name of the format from `number` + 1 on (not in the
// directory, not taken by this package); empty when all are taken.
std::string Unpacker::FreeName(const char* format, unsigned& number) {
    while (number < kMaxNumberedName) {
        const std::string name = Numbered(format, ++number);
        if (!target_.Exists(name.c_str())) return name;
    }
    return std::string();
}

// The record goes in under its final name in one step, so a start finds it
// whole or not at all.
bool Unpacker::WriteRecord(const std::vector<av::PlacedFile>& placed) {
    const std::string text = av::FormatPlacingRecord(placed);
    const bool written = target_.CreateTemp(av::kPlacingRecordNew) &&
                         target_.WriteTemp(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (target_.CloseTemp() && written && target_.Replace(av::kPlacingRecordNew, av::kPlacingRecord)) return true;
    target_.Remove(av::kPlacingRecordNew);
    return false;
}

bool Unpacker::Place(PackageResult& result) {
    // A data file or an engine that would reach its name only by a move
    // after the placing goes there within it.
    for (StagedEntry& e : entries_) {
        const std::string final = e.FinalName();
        e.renamedInPlacing = (e.actions & kActionRename) && !(e.actions & kActionRun) &&
                             (commlib::SameName(final.c_str(), kEngineFile) ||
                              commlib::SameName(final.c_str(), kDataFile));
    }
    std::vector<av::PlacedFile> placed;
    for (const StagedEntry& e : entries_) {
        const std::string name = e.PlacedName();
        placed.push_back({e.staged, e.backup, name, target_.Exists(name.c_str())});
    }
    if (!WriteRecord(placed)) return false;
    bool moved = true;
    for (const av::PlacedFile& f : placed) {
        if (f.keptAside && !target_.Replace(f.target.c_str(), f.backup.c_str())) {
            result.heldFile = f.target;
            moved = false;
            break;
        }
        if (!target_.Replace(f.staged.c_str(), f.target.c_str())) {
            moved = false;
            break;
        }
    }
    // The record goes once the directory holds one whole set again: the
    // new one, or the old one put back. A put-back that fails keeps it for
    // the next start to finish.
    if (moved && target_.Remove(av::kPlacingRecord)) {
        for (const av::PlacedFile& f : placed)
            if (f.keptAside) target_.Remove(f.backup.c_str());
        return true;
    }
    if (av::UndoPlacing(target_, placed)) target_.Remove(av::kPlacingRecord);
    return false;
}

void Unpacker::RemoveStaged() {
    target_.CloseTemp();
    for (const std::string& staged : created_)
        if (target_.Exists(staged.c_str())) target_.Remove(staged.c_str());
}

// Runs and renames, in the package's order, once everything is in place;
// the first that fails ends them.
void Unpacker::Act(PackageResult& result) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const StagedEntry& e = entries_[i];
        const bool run = (e.actions & kActionRun) != 0;
        // A move onto its own name has nothing to do.
        const bool rename = (e.actions & kActionRename) != 0 && !e.renamedInPlacing &&
                            !commlib::SameName(e.first.c_str(), e.second.c_str());
        bool more = false;  // steps left undone after a failure
        if (run && !target_.Run(e.first.c_str())) {
            result.failedStep = e.first + " could not be started";
            more = rename;
        } else if (rename && !target_.Replace(e.first.c_str(), e.second.c_str())) {
            result.failedStep = e.first + " could not be moved to " + e.second;
        } else {
            if (rename && commlib::SameName(e.second.c_str(), kEngineFile)) result.engineReplaced = true;
            continue;
        }
        for (size_t j = i + 1; j < entries_.size(); ++j)
            more = more || (entries_[j].actions & kActionRun) ||
                   ((entries_[j].actions & kActionRename) && !entries_[j].renamedInPlacing);
        if (more) result.failedStep += ", and the steps after it were not taken";
        return;
    }
}

}  // namespace

bool IsProgramName(const char* name) {
    static constexpr const char* kProgramExtensions[] = {"EXE", "DLL", "COM", "SCR", "BAT", "CMD", "PIF",
                                                         "CPL", "OCX", "SYS", "DRV", "VXD", "MSI", "VBS",
                                                         "JS",  "WSF", "HTA", "LNK", "PS1", "REG", "INF"};
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    for (const char* ext : kProgramExtensions)
        if (commlib::SameName(dot + 1, ext)) return true;
    return false;
}

PackageResult UnpackPackage(PackageInput& input, PackageTarget& target, PackageProgress& progress) {
    Unpacker unpacker(input, target, progress);
    return unpacker.Run();
}

int UnpackServicePackage(PackageInput& input, PackageTarget& target, PackageProgress& progress) {
    const PackageResult result = UnpackPackage(input, target, progress);
    return result.installed && result.failedStep.empty() ? 1 : 0;
}

}  // namespace updater
