// The monitor driver's rules for written files, apart from the watching
// itself (portable, tested natively): which files it never scans, which it
// scans when only program and document files are wanted, and the queue of
// changed files waiting for their writers to let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace av {

// The file-name part of a path (after the last '\\', '/' or ':').
std::string_view PathBaseName(std::string_view path);

// The suite's own staging files, written and renamed by its programs while
// they install downloads: VIRSIG.TRY, $AV$*, *.DW_ and *._DW.
bool IsStagingFileName(std::string_view baseName);

// A program or document by its extension: COM EXE OV? SYS DRV DLL BIN SCR
// DOC DOT XLS XLT RTF (any case).
bool IsProgramOrDocName(std::string_view baseName);

// A program's or a compound document's first bytes: "MZ", "ZM", or the
// compound file signature D0 CF 11 E0 A1 B1 1A E1.
bool HasProgramOrDocStart(const uint8_t* head, size_t size);

// Option word 1 bit 0: set, every file; clear, programs and documents only
// (by name or by first bytes).
bool WantsScan(std::string_view baseName, const uint8_t* head, size_t size, uint32_t optionWord1);

// Changed files waiting for their scan, merged by path (case-insensitive):
// a file written in many pieces waits once, until `quietMs` after its last
// change. Bounded: Add fails when `capacity` distinct files wait (the caller
// then walks the tree instead).
class ChangeQueue {
public:
    explicit ChangeQueue(size_t capacity) : capacity_(capacity) {}

    // Notes a change of `path` at `nowMs` (a tick count). False when the
    // queue is full and the path was not waiting already.
    bool Add(const std::string& path, uint32_t nowMs);
    // Puts back a file just taken out that is to be tried again (its writer
    // still held it, or its detection could not be delivered), full or not:
    // it was counted in the queue a moment ago, and a retry must not be
    // lost. The queue outgrows its capacity by at most the files put back.
    void Requeue(const std::string& path, uint32_t atMs);
    // Takes out the files whose last change is at least `quietMs` old, in
    // the order they were first queued (a burst does not hold back the
    // files written first).
    std::vector<std::string> TakeQuiet(uint32_t nowMs, uint32_t quietMs);
    // The time until the next file is due; -1 when none waits.
    int64_t NextDueIn(uint32_t nowMs, uint32_t quietMs) const;
    size_t size() const { return waiting_.size(); }

private:
    struct Entry {
        std::string path;
        uint32_t changedMs;
        uint64_t order;
    };
    using Waiting = std::unordered_map<std::string, Entry>;  // by upper-cased path
    // Each waiting file has one mark here, in the order of the marks'
    // times; a mark older than its file's last change is moved to the back
    // when it comes to the front. Taking the due files and finding the next
    // one cost no walk over the whole queue.
    struct Mark {
        Waiting::value_type* file;
        uint32_t ms;
    };
    bool Queue(const std::string& path, uint32_t nowMs, bool overCapacity);

    size_t capacity_;
    uint64_t nextOrder_ = 0;
    Waiting waiting_;
    std::deque<Mark> marks_;
};

// What makes a file's content the same as when it was last scanned: its
// volume, its index on the volume, its size, its last-write time and its
// change time. The change time is needed: a copy keeps its original's
// last-write time, and a file system may give a new file the index of one
// just deleted, so a new copy of a scanned file can match on all the rest.
struct FileIdentity {
    uint32_t volumeSerial = 0;
    uint64_t fileIndex = 0;
    uint64_t size = 0;
    uint64_t lastWrite = 0;
    uint64_t changeTime = 0;
    bool operator==(const FileIdentity& o) const {
        return volumeSerial == o.volumeSerial && fileIndex == o.fileIndex && size == o.size &&
               lastWrite == o.lastWrite && changeTime == o.changeTime;
    }
};

// The files scanned so far, so an unchanged file is not scanned again.
// Bounded: past `capacity` files the memory starts afresh (a file is then
// at worst scanned once more).
class ScannedFiles {
public:
    explicit ScannedFiles(size_t capacity) : capacity_(capacity) {}
    bool Unchanged(const FileIdentity& id) const;
    void Remember(const FileIdentity& id);

private:
    size_t capacity_;
    std::map<std::pair<uint32_t, uint64_t>, FileIdentity> files_;
};

}  // namespace av
