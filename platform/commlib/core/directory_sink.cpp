/*
 * Stores incoming files in one directory, one at a time: Open settles the name and start offset,
 * Write appends, and Close lists the name in completed_ only if the caller calls it complete and
 * fclose succeeds. A file cut short stays on disk, where a later Open may resume it.
 */
#include <cstdio>
#include <utility>

#include "file_names.h"
#include "file_sink.h"
#include "transfer_monitor.h"

namespace commlib {

DirectorySink::DirectorySink(std::string directory, uint32_t maxSize, bool allowResume, NameMap mapName)
    : directory_(std::move(directory)), maxSize_(maxSize), allowResume_(allowResume), mapName_(std::move(mapName)) {}

DirectorySink::~DirectorySink() {
    if (file_) std::fclose(file_);
}

int DirectorySink::Open(const IncomingFile& file, uint32_t* startOffset) {
    Close(false);
    *startOffset = 0;
    std::string stored;
    if (mapName_) {
        if (!mapName_(file.name, stored)) return kSkip;
    } else {
        stored = file.name;
    }
    if (!IsBareDosName(stored.c_str())) return kSkip;
    if (file.lengthKnown && file.length > maxSize_) return kSkip;

    // No separator is added, so directory_ must already end with one.
    const std::string path = directory_ + stored;
    long existing = -1;
    if (allowResume_ && file.resumeAsked && file.lengthKnown) {
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            if (std::fseek(f, 0, SEEK_END) == 0) existing = std::ftell(f);
            std::fclose(f);
        }
    }
    // With 400 bytes on disk and a length of 1000, writing resumes at 400. An empty file, or one
    // at least as long as the incoming one, is truncated and received from the start.
    if (existing > 0 && uint64_t(existing) < file.length) {
        file_ = std::fopen(path.c_str(), "r+b");
        if (file_ && std::fseek(file_, existing, SEEK_SET) != 0) {
            std::fclose(file_);
            file_ = nullptr;
        }
        if (file_) *startOffset = uint32_t(existing);
    } else {
        file_ = std::fopen(path.c_str(), "wb");
    }
    if (!file_) return kReceiveCannotCreate;
    // The file is being written afresh: an earlier whole copy is gone.
    for (size_t i = 0; i < completed_.size(); ++i) {
        if (SameName(completed_[i].c_str(), stored.c_str())) {
            completed_.erase(completed_.begin() + long(i));
            break;
        }
    }
    current_ = stored;
    // Counting from the offset makes maxSize_ limit the whole file, not just the bytes of this
    // transfer.
    written_ = *startOffset;
    return kAccept;
}

bool DirectorySink::Write(const uint8_t* data, size_t size) {
    if (!file_) return false;
    if (written_ + size > maxSize_) return false;
    if (std::fwrite(data, 1, size, file_) != size) return false;
    written_ += size;
    return true;
}

void DirectorySink::Close(bool complete) {
    if (!file_) return;
    // Buffered bytes may reach the disk only here, so a failed write can first show up in this
    // result.
    const bool flushed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (complete && flushed) completed_.push_back(current_);
    current_.clear();
}

}  // namespace commlib
