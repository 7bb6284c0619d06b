// A FileSink that keeps received files in memory, for the protocol tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "file_names.h"
#include "file_sink.h"
#include "transfer_monitor.h"

namespace commlib_test {

class MemorySink : public commlib::FileSink {
public:
    struct Stored {
        std::vector<uint8_t> data;
        bool complete = false;
    };
    std::map<std::string, Stored> files;
    std::vector<commlib::IncomingFile> offered;
    std::string skipName;       // a file to refuse
    int failOpenWith = 0;       // non-zero: Open fails with this code
    size_t failWriteAfter = SIZE_MAX;  // bytes after which writes fail
    size_t maxFiles = 64;       // a flood of files is refused

    int Open(const commlib::IncomingFile& file, uint32_t* startOffset) override {
        offered.push_back(file);
        *startOffset = 0;
        if (failOpenWith != 0) return failOpenWith;
        if (!commlib::IsBareDosName(file.name.c_str()) || file.name == skipName) return kSkip;
        if (files.size() >= maxFiles) return kSkip;
        current_ = &files[file.name];
        current_->data.clear();
        current_->complete = false;
        written_ = 0;
        return kAccept;
    }
    bool Write(const uint8_t* data, size_t size) override {
        if (!current_) return false;
        if (written_ + size > failWriteAfter) return false;
        written_ += size;
        current_->data.insert(current_->data.end(), data, data + size);
        return true;
    }
    void Close(bool complete) override {
        if (current_) current_->complete = complete;
        current_ = nullptr;
    }

private:
    Stored* current_ = nullptr;
    size_t written_ = 0;
};

// Records every progress call; can stop the receive after a number of calls.
class RecordingMonitor : public commlib::TransferMonitor {
public:
    struct Call {
        std::string name;
        int fileNumber;
        uint32_t length;
        uint32_t received;
    };
    std::vector<Call> calls;
    size_t stopAfter = SIZE_MAX;

    int Progress(const char* name, int fileNumber, uint32_t length, uint32_t received) override {
        calls.push_back({name, fileNumber, length, received});
        return 0;
    }
    int StopQuery() override { return calls.size() >= stopAfter ? commlib::kReceiveUserAbort : 0; }
};

// Bytes 0..n-1 of a pattern that holds every byte value, the framing bytes
// among them.
inline std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = uint8_t(i % 7 == 0 ? 0x18 : (x >> 16));
    }
    return v;
}

}  // namespace commlib_test
