/*
 * Serves each call by turning the DOS path into a host path with HostPath and then using stdio or
 * POSIX calls on it. Remove and Replace first consult the lists of held files, which are matched
 * as DOS strings exactly as written, including case. ShortPath and ReplaceAtReboot answer from the
 * public fields, so a test sets those before the call.
 */
#include "file_system_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace av {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ull;

uint64_t ToTicks(const struct timespec& t) {
    // The shift to 1601 comes before the scaling: Unix second 0 becomes 116444736000000000 ticks.
    return (uint64_t(t.tv_sec) + kEpochDifference) * kTicksPerSecond + uint64_t(t.tv_nsec) / 100;
}

bool ReadHost(const std::string& path, std::string& out, size_t maxSize) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before the append, so `out` never grows past maxSize; a file of exactly maxSize
        // bytes is accepted.
        if (out.size() + n > maxSize) {
            ok = false;
            break;
        }
        out.append(buf, n);
    }
    std::fclose(f);
    if (!ok) out.clear();
    return ok;
}

}  // namespace

void HostFileSystem::SetDrive(char letter, const std::string& hostDirectory) {
    // Stored in upper case, as HostPath looks it up, so "c:" and "C:" are one drive.
    drives_[char(std::toupper(static_cast<unsigned char>(letter)))] = hostDirectory;
}

std::string HostFileSystem::HostPath(const char* dosPath) const {
    std::string rest = dosPath;
    std::string host;
    if (rest.size() >= 2 && rest[1] == ':') {
        auto it = drives_.find(char(std::toupper(static_cast<unsigned char>(rest[0]))));
        // With an empty prefix, a path on an unmapped drive would turn into an absolute path from
        // the host's own root.
        host = it != drives_.end() ? it->second : std::string("/nonexistent-drive");
        rest = rest.substr(2);
        // There is no current directory per drive: with C: mapped to /tmp/c, both "C:AV.INI" and
        // "C:\AV.INI" become /tmp/c/AV.INI.
        if (rest.empty() || rest[0] != '\\') rest = "\\" + rest;
    }
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return host + rest;
}

bool HostFileSystem::Read(const char* path, std::string& out, size_t maxSize) {
    return ReadHost(HostPath(path), out, maxSize);
}

bool HostFileSystem::Write(const char* path, const void* data, size_t size) {
    FILE* f = std::fopen(HostPath(path).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose flushes the buffered bytes, so a full disk may show only here. It stands first in the
    // expression so that the file is closed after a short write too.
    return std::fclose(f) == 0 && ok;
}

bool HostFileSystem::CanRead(const char* path) {
    std::string h = HostPath(path);
    struct stat st;
    // Directories are refused here because access would report a readable one as readable.
    if (stat(h.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return access(h.c_str(), R_OK) == 0;
}

bool HostFileSystem::Stat(const char* path, FileInfo& info) {
    struct stat st;
    if (stat(HostPath(path).c_str(), &st) != 0) return false;
    info.isDirectory = S_ISDIR(st.st_mode);
    info.writeTime = ToTicks(st.st_mtim);
    info.size = uint64_t(st.st_size);
    return true;
}

bool HostFileSystem::List(const char* directory, std::vector<DirectoryEntry>& out) {
    out.clear();
    std::string h = HostPath(directory);
    DIR* d = opendir(h.c_str());
    if (!d) return false;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        DirectoryEntry entry;
        entry.name = name;
        struct stat st;
        // An entry that cannot be examined, such as a dangling link, is left out and the listing
        // goes on.
        if (stat((h + "/" + name).c_str(), &st) != 0) continue;
        entry.info.isDirectory = S_ISDIR(st.st_mode);
        entry.info.writeTime = ToTicks(st.st_mtim);
        entry.info.size = uint64_t(st.st_size);
        out.push_back(entry);
    }
    closedir(d);
    // readdir promises no order; sorting by name gives tests the same result on every run.
    std::sort(out.begin(), out.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return true;
}

bool HostFileSystem::MakeDirectory(const char* path) {
    return mkdir(HostPath(path).c_str(), 0755) == 0;
}

bool HostFileSystem::Remove(const char* path) {
    for (const std::string& loaded : loadedFiles)
        if (loaded == path) return false;
    return unlink(HostPath(path).c_str()) == 0;
}

bool HostFileSystem::RemoveFolder(const char* path) { return rmdir(HostPath(path).c_str()) == 0; }

bool HostFileSystem::Copy(const char* from, const char* to) {
    std::string data;
    std::string src = HostPath(from);
    // The whole file passes through memory, with a limit of 1 GiB.
    if (!ReadHost(src, data, size_t(1) << 30)) return false;
    if (!Write(to, data.data(), data.size())) return false;
    struct stat st;
    if (stat(src.c_str(), &st) != 0) return false;
    // Writing gave the target the current time, so the source's access and write times are put
    // back on it.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return utimensat(AT_FDCWD, HostPath(to).c_str(), times, 0) == 0;
}

bool HostFileSystem::Replace(const char* from, const char* to) {
    for (const std::string& busy : busyTargets)
        if (busy == to || busy == from) return false;
    struct stat st;
    // A loaded target blocks the move only while a file exists under that name. A loaded source is
    // not tested, since it may be renamed.
    for (const std::string& loaded : loadedFiles)
        if (loaded == to && stat(HostPath(to).c_str(), &st) == 0) return false;
    if (rename(HostPath(from).c_str(), HostPath(to).c_str()) != 0) return false;
    // The hold follows the file: after "C:\A.DLL" moves to "C:\A.OLD", the entry reads "C:\A.OLD"
    // and the old name is free for a new file.
    for (std::string& loaded : loadedFiles)
        if (loaded == from) loaded = to;
    return true;
}

bool HostFileSystem::ShortPath(const char* path, std::string& out) {
    struct stat st;
    // Existence comes first, so an entry in shortNames does not answer for a missing file.
    if (stat(HostPath(path).c_str(), &st) != 0) return false;
    auto it = shortNames.find(path);
    if (it != shortNames.end()) {
        out = it->second;
        return true;
    }
    if (!IsDos83Path(path)) return false;
    out = path;
    return true;
}

bool HostFileSystem::ReplaceAtReboot(const char* from, const char* to) {
    if (!rebootMovesAllowed) return false;
    // Only recorded; no file moves, and the test reads the pairs from rebootMoves.
    rebootMoves.emplace_back(from, to);
    return true;
}

}  // namespace av
