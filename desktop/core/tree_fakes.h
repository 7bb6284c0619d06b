// Test doubles of the scan-target tree's host: an in-memory disk with drives,
// directories and files, an in-memory scan-list file, a memory budget, and a
// record of the walker's and the drive boxes' calls.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "target_tree.h"
#include "tree_text.h"

namespace av::desk::test {

class FakeDisk : public TreeHost {
public:
    // Drives: letter and kind code (64, 80, 96, or another value the tree
    // must ignore).
    void AddDrive(char letter, uint8_t kind) { kinds_[UpperAscii(letter) - 'A'] = kind; }
    // Adds a path ("C:\DOS\EDIT.COM"; a trailing backslash makes a
    // directory) and every directory on the way.
    void Add(const std::string& path);
    void Remove(const std::string& path);

    // Memory: after `n` more successful allocations every allocation fails
    // (-1 for no limit).
    long allowAllocations = -1;
    size_t liveBlocks = 0;

    // The scan-list file behind file handle 1.
    std::vector<uint8_t> file;
    size_t readPos = 0;
    long writeLimit = -1;  // bytes the file takes before writes fail

    // Walker and drive-box calls, as text: "drive C 80", "target C:\DOS\ 1 32",
    // "kind 2 1".
    std::vector<std::string> calls;
    std::function<uint16_t(char)> onStartDrive;
    std::function<int(const char*)> onStartTarget;

    void* Allocate(size_t size) override;
    void Release(void* block) override;
    size_t WriteFile(intptr_t f, const uint8_t* bytes, size_t count) override;
    size_t ReadFile(intptr_t f, uint8_t* bytes, size_t count) override;
    void GetDrives(uint8_t kinds[26]) override { std::memcpy(kinds, kinds_, 26); }
    int FindFirst(const char* pattern, TreeSearch& search, std::string& name) override;
    int FindNext(TreeSearch& search, std::string& name) override;
    void FindClose(TreeSearch& search) override;
    uint16_t StartDrive(ScanTargetTree& tree, char letter, uint16_t kind) override;
    int StartScanTarget(ScanTargetTree& tree, const char* path, int isDirectory, int zero,
                        uint16_t kind) override;
    void ReportDriveKind(ScanTargetTree& tree, int kindBit, int allTicked) override;

    size_t openSearches = 0;

private:
    struct Item {
        std::string path;  // as added
        bool dir;
    };
    struct Search {
        std::vector<std::pair<std::string, int>> found;
        size_t next = 0;
    };
    bool IsDirectory(const std::string& upper) const;
    uint8_t kinds_[26] = {};
    std::map<std::string, Item> items_;  // by upper-cased path
};

// Flags of the nodes in outline order as "name:flags" with the flags in
// hex, depth shown by indentation; used to compare whole trees in tests.
std::string Outline(const ScanTargetTree& tree);
// The names of the visible lines, as one text "C: [DOS] ...".
std::string VisibleNames(const ScanTargetTree& tree);

}  // namespace av::desk::test
