/*
 * Saves copies of infected files and boot sectors without overwriting an existing file. CopySample
 * does the whole job for a file: it finds a free name, copies from an open handle and removes an
 * incomplete copy. For boot sectors the steps are separate: BootSampleName makes the base name,
 * BootSamplePath the path for one attempt, and WriteBootSampleFile tells whether that path was
 * taken.
 */
#include "samples.h"

#include <cstdio>
#include <cstring>

#include "masks.h"
#include "tree_text.h"

namespace av::desk {

namespace {
// A drive root ("C:\") never holds the samples for the skip.
constexpr size_t kRootLength = 3;
}  // namespace

std::string SamplesDirectory(const char* directory) {
    std::string dir = directory ? directory : "";
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir;
}

std::string BootSampleName(const char* virusName) {
    std::string out;
    // The limit counts the letters kept, not those read: "Stoned.b" gives STONEDB.
    for (const char* p = virusName ? virusName : ""; *p && out.size() < kSampleNameLetters; ++p) {
        char c = UpperAscii(*p);
        if (c >= 'A' && c <= 'Z') out += c;
    }
    return out;
}

bool InSamplesDirectory(const char* samplesDirectory, const char* path) {
    std::string dir = SamplesDirectory(samplesDirectory);
    if (dir.size() <= kRootLength || !path) return false;
    size_t n = dir.size();
    if (std::strlen(path) < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (UpperAscii(path[i]) != UpperAscii(dir[i])) return false;
    }
    // The match must end at a whole path part, so C:\SAMPLES does not cover C:\SAMPLES2\A.COM.
    return path[n] == 0 || path[n] == '\\';
}

uint32_t CopySample(DeskFiles& files, uint8_t samplesSetting, const char* samplesDirectory,
                    const char* infectedPath, DeskHandle source) {
    if (samplesSetting != kSamplesOn) return kBackupFailed;
    std::string dir = SamplesDirectory(samplesDirectory);
    const char* name = NamePart(infectedPath);
    if (dir.empty() || !*name) return kBackupFailed;
    std::string base = dir + "\\" + name;
    std::string target;
    DeskHandle out = kNoHandle;
    // The first try uses the plain name, later ones add .001, .002 and so on. Only a taken name
    // leads to another try; a failed creation ends the search.
    for (int attempt = 0; attempt < kMaxSampleTries && out == kNoHandle; ++attempt) {
        target = base;
        if (attempt) {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, ".%03d", attempt);
            target += suffix;
        }
        if (files.Exists(target.c_str())) continue;
        out = files.CreateNew(target.c_str());
        if (out == kNoHandle) return kBackupFailed;
    }
    if (out == kNoHandle) return kBackupFailed;

    // The source may have been read already, so it is rewound. It stays open for the caller.
    bool ok = files.SeekToStart(source);
    uint8_t block[kSampleCopyBlock];
    while (ok) {
        long n = files.Read(source, block, sizeof block);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n > 0 && !WriteAll(files, out, block, size_t(n))) ok = false;
        // A short block marks the end; a file that fills its last block exactly ends with a read
        // of 0 bytes.
        if (size_t(n) < sizeof block) break;
    }
    if (!files.Close(out)) ok = false;
    if (!ok) {
        files.Remove(target.c_str());
        return kBackupFailed;
    }
    return kBackupDone;
}

std::string BootSamplePath(uint8_t samplesSetting, const char* samplesDirectory,
                           const std::string& sampleName, uint16_t number, int attempt) {
    char buf[32];
    if (samplesSetting == kSamplesOn) {
        std::string path = SamplesDirectory(samplesDirectory) + "\\" + sampleName;
        if (attempt) {
            std::snprintf(buf, sizeof buf, "-%d", attempt);
            path += buf;
        }
        return path + ".dmp";
    }
    // With samples off, the attempt and the directory play no part: number 3 gives BOOT03.
    std::snprintf(buf, sizeof buf, "BOOT%02u", unsigned(number));
    return buf;
}

// Returns 1 when written, 0 when the path is taken and -1 on failure.
int WriteBootSampleFile(DeskFiles& files, const std::string& path, const uint8_t* sector) {
    if (files.Exists(path.c_str())) return 0;
    DeskHandle out = files.CreateNew(path.c_str());
    if (out == kNoHandle) return -1;
    bool ok = WriteAll(files, out, sector, kBootSectorSize);
    // Close stands first so that it runs even after a failed write.
    ok = files.Close(out) && ok;
    if (!ok) {
        files.Remove(path.c_str());
        return -1;
    }
    return 1;
}

}  // namespace av::desk
