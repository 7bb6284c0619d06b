// Where a ZMODEM receive puts the files it is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

namespace commlib {

// A file the sender offers, as its ZFILE frame described it. Every field
// comes from the other end and is checked by the sink before use.
struct IncomingFile {
    std::string name;          // as sent (may hold anything)
    bool lengthKnown = false;  // the sender gave a length
    uint32_t length = 0;
    uint32_t modifiedTime = 0; // seconds since 1970, 0 when not given
    bool resumeAsked = false;  // the sender asks to continue a partial file
    int fileNumber = 0;        // 1 for the first file of the session
};

class FileSink {
public:
    enum OpenResult : int {
        kAccept = 0,  // write from *startOffset on
        kSkip = 1,    // the file is not wanted (ZSKIP)
        // Anything else: a ReceiveResult error code (kReceiveCannotCreate ...).
    };

    virtual ~FileSink() = default;
    // Opens the file for writing. With kAccept *startOffset is where the
    // data begins (0, or the length of a partial file being resumed).
    virtual int Open(const IncomingFile& file, uint32_t* startOffset) = 0;
    // Appends bytes to the open file; false on failure.
    virtual bool Write(const uint8_t* data, size_t size) = 0;
    // Closes the open file. `complete` says the whole file arrived (its end
    // matched the data); an incomplete file is left as it is, for a resume.
    virtual void Close(bool complete) = 0;
};

// Files kept in one directory, through the C library's files.
//
// The name to store under comes from `mapName` (wire name -> stored name;
// false skips the file); without one, a bare 8.3 name (file_names.h) is
// stored as it is and any other name is skipped. The stored name is checked
// again with IsBareDosName whatever `mapName` says, so nothing is ever
// written outside the directory. A file announced longer than `maxSize` is
// skipped, and one that grows beyond it fails the write.
//
// A resume (the sender's request) continues a file that exists and is
// shorter than the announced length, when `allowResume` is on; otherwise the
// file is written afresh.
class DirectorySink : public FileSink {
public:
    using NameMap = std::function<bool(const std::string& wireName, std::string& storedName)>;

    // `directory` ends with the platform's separator (or is empty: the
    // current directory).
    DirectorySink(std::string directory, uint32_t maxSize, bool allowResume, NameMap mapName = nullptr);
    ~DirectorySink() override;

    int Open(const IncomingFile& file, uint32_t* startOffset) override;
    bool Write(const uint8_t* data, size_t size) override;
    void Close(bool complete) override;

    // Stored names of the files that arrived whole and were not opened
    // again afterwards, in order.
    const std::vector<std::string>& CompletedFiles() const { return completed_; }

private:
    std::string directory_;
    uint32_t maxSize_;
    bool allowResume_;
    NameMap mapName_;
    std::FILE* file_ = nullptr;
    std::string current_;
    uint64_t written_ = 0;
    std::vector<std::string> completed_;
};

}  // namespace commlib
