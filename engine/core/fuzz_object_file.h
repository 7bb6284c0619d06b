// The file the object fuzzers scan or repair: one per process in the
// system's temporary directory, rewritten with each input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace av {

// <temporary directory>/<stem>_<pid>.bin.
inline std::string FuzzObjectPath(const char* stem) {
    return (std::filesystem::temp_directory_path() / (std::string(stem) + "_" + std::to_string(getpid()) + ".bin"))
        .string();
}

// Replaces the file at `path` with n bytes; false when any step fails.
inline bool WriteFuzzObject(const std::string& path, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

}  // namespace av
