#include "service_package.h"

#include <cstdio>
#include <cstring>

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

// A 13-byte name field: zero-terminated within the field, and a bare 8.3
// name that is not our temporary file.
bool ReadName(PackageInput& input, char* name) {
    uint8_t field[kPackageNameField];
    if (!ReadExactly(input, field, sizeof field)) return false;
    if (field[kPackageNameField - 1] != 0) return false;
    std::memcpy(name, field, sizeof field);
    return commlib::IsBareDosName(name) && !commlib::SameName(name, kPackageTempName);
}

class Unpacker {
public:
    Unpacker(PackageInput& input, PackageTarget& target, PackageProgress& progress)
        : input_(input), target_(target), progress_(progress) {}

    bool Run();

private:
    bool Extract(uint32_t length, uint8_t actions);
    bool CopyBody(uint32_t size);

    PackageInput& input_;
    PackageTarget& target_;
    PackageProgress& progress_;
    uint8_t extracted_ = 0;  // eight bits, as the counter shown
    uint32_t total_ = 0;
};

bool Unpacker::Run() {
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
        if (!Extract(length, actions)) return false;
    }
    uint8_t trailer = 0;
    if (!ReadExactly(input_, &trailer, 1) || trailer != kMarker) return false;
    progress_.Status("Terminating");
    return true;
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

bool Unpacker::Extract(uint32_t length, uint8_t actions) {
    if (length < kNamesSize) return false;
    char first[kPackageNameField], second[kPackageNameField];
    if (!ReadName(input_, first) || !ReadName(input_, second)) return false;

    ++extracted_;
    char text[64];
    std::snprintf(text, sizeof text, "%s (%d)", second, int(extracted_));
    progress_.CurrentFile(text);
    progress_.Status("Extracting the file");

    if (!target_.CreateTemp()) return false;
    const bool copied = CopyBody(length - kNamesSize);
    if (!target_.CloseTemp() || !copied) return false;

    // Code is checked before it is put where it could run.
    const bool run = (actions & kActionRun) != 0;
    const bool rename = (actions & kActionRename) != 0;
    const bool program = run || IsProgramName(first) || (rename && IsProgramName(second));
    if (program && !target_.Verify(kPackageTempName)) return false;

    progress_.Status("Preparing the file");
    if (!target_.Replace(kPackageTempName, first)) return false;
    if (run && !target_.Run(first)) return false;
    if (rename && !target_.Replace(first, second)) return false;
    return true;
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

int UnpackServicePackage(PackageInput& input, PackageTarget& target, PackageProgress& progress) {
    Unpacker unpacker(input, target, progress);
    return unpacker.Run() ? 1 : 0;
}

}  // namespace updater
