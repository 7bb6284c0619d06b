/*
 * Keeps a directory tree in a map keyed by upper-cased path, so lookups ignore ASCII case while
 * each item keeps the spelling it was added with. A search takes a snapshot of the matching names
 * when it opens and hands them out one at a time, and FindClose frees it. Allocations and writes
 * run against budgets a test sets, and walker calls are logged as text before an optional hook
 * supplies their result. Two helpers flatten a tree into one line of text for comparison.
 */
#include "tree_fakes.h"

#include <cstdio>
#include <new>

namespace av::desk::test {

namespace {
std::string Parent(const std::string& upper) {
    size_t slash = upper.rfind('\\');
    return slash == std::string::npos ? std::string() : upper.substr(0, slash);
}
std::string Last(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

void FakeDisk::Add(const std::string& path) {
    bool dir = !path.empty() && path.back() == '\\';
    std::string p = dir ? path.substr(0, path.size() - 1) : path;
    // Starts at index 3 to pass the backslash after the drive, so "C:" gets no item of its own;
    // drives live in kinds_. "C:\DOS\EDIT.COM" stores the directory "C:\DOS" here and the file
    // itself below.
    for (size_t at = p.find('\\', 3); at != std::string::npos; at = p.find('\\', at + 1)) {
        std::string d = p.substr(0, at);
        items_[UpperName(d.c_str())] = {d, true};
    }
    items_[UpperName(p.c_str())] = {p, dir};
}

void FakeDisk::Remove(const std::string& path) {
    std::string upper = UpperName(path.c_str());
    for (auto it = items_.begin(); it != items_.end();) {
        // The added backslash limits the prefix match to descendants: removing "C:\DOS" takes
        // "C:\DOS\EDIT.COM" with it but leaves "C:\DOSSHELL".
        if (it->first == upper || it->first.rfind(upper + "\\", 0) == 0) it = items_.erase(it);
        else ++it;
    }
}

bool FakeDisk::IsDirectory(const std::string& upper) const {
    // A bare drive such as "C:" has no item and counts as a directory when its kind code is not
    // zero.
    if (upper.size() == 2 && upper[1] == ':') return kinds_[upper[0] - 'A'] != 0;
    auto it = items_.find(upper);
    return it != items_.end() && it->second.dir;
}

void* FakeDisk::Allocate(size_t size) {
    if (allowAllocations == 0) return nullptr;
    // The budget is spent before operator new is tried, while liveBlocks rises only for a block
    // really obtained.
    if (allowAllocations > 0) --allowAllocations;
    void* p = ::operator new(size, std::nothrow);
    if (p) ++liveBlocks;
    return p;
}

void FakeDisk::Release(void* block) {
    if (block) --liveBlocks;
    ::operator delete(block);
}

size_t FakeDisk::WriteFile(intptr_t, const uint8_t* bytes, size_t count) {
    size_t n = count;
    // Stores what still fits and returns the shorter count: with a limit of 10 and 8 bytes held, a
    // write of 5 stores 2.
    if (writeLimit >= 0 && file.size() + n > size_t(writeLimit)) n = size_t(writeLimit) - file.size();
    file.insert(file.end(), bytes, bytes + n);
    return n;
}

size_t FakeDisk::ReadFile(intptr_t, uint8_t* bytes, size_t count) {
    // WriteFile appends without touching readPos, so the first read after writing begins at the
    // start unless readPos was moved.
    if (readPos >= file.size()) return 0;
    size_t n = std::min(count, file.size() - readPos);
    std::memcpy(bytes, file.data() + readPos, n);
    readPos += n;
    return n;
}

int FakeDisk::FindFirst(const char* pattern, TreeSearch& search, std::string& name) {
    auto* s = new Search;
    search.handle = s;
    // Counted even when nothing matches, so the caller owes a FindClose after an unsuccessful
    // FindFirst too.
    ++openSearches;
    std::string upper = UpperName(pattern);
    // This ending is the one wildcard understood: "C:\DOS\*.*" lists "C:\DOS". Other patterns are
    // looked up as one exact path.
    if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, "\\*.*") == 0) {
        std::string dir = upper.substr(0, upper.size() - 4);
        if (IsDirectory(dir)) {
            // A drive root, two characters long, gets no dot entries, just as a FAT root directory
            // has none.
            if (dir.size() > 2) {
                s->found.push_back({".", kEntryDirectory});
                s->found.push_back({"..", kEntryDirectory});
            }
            for (const auto& [key, item] : items_) {
                // Comparing the parent keeps direct children only, in the order of their
                // upper-cased keys.
                if (Parent(key) == dir) {
                    s->found.push_back({Last(item.path), item.dir ? kEntryDirectory : kEntryFile});
                }
            }
        }
    } else {
        auto it = items_.find(upper);
        if (it != items_.end()) {
            s->found.push_back({Last(it->second.path), it->second.dir ? kEntryDirectory : kEntryFile});
        }
    }
    return FindNext(search, name);
}

int FakeDisk::FindNext(TreeSearch& search, std::string& name) {
    auto* s = static_cast<Search*>(search.handle);
    // Also covers a closed search, whose handle is null; name is left unchanged.
    if (!s || s->next >= s->found.size()) return kEntryNone;
    name = s->found[s->next].first;
    return s->found[s->next++].second;
}

void FakeDisk::FindClose(TreeSearch& search) {
    if (search.handle) --openSearches;
    delete static_cast<Search*>(search.handle);
    // With the handle cleared, a second close neither lowers the count again nor frees twice.
    search.handle = nullptr;
}

uint16_t FakeDisk::StartDrive(ScanTargetTree&, char letter, uint16_t kind) {
    // Logged before the hook runs, so calls made from inside the hook come later in the list.
    calls.push_back(std::string("drive ") + letter + " " + std::to_string(kind));
    return onStartDrive ? onStartDrive(letter) : 0;
}

int FakeDisk::StartScanTarget(ScanTargetTree&, const char* path, int isDirectory, int zero,
                              uint16_t kind) {
    calls.push_back(std::string("target ") + path + " " + std::to_string(isDirectory) + " " +
                    std::to_string(zero) + " " + std::to_string(kind));
    return onStartTarget ? onStartTarget(path) : 0;
}

void FakeDisk::ReportDriveKind(ScanTargetTree&, int kindBit, int allTicked) {
    calls.push_back("kind " + std::to_string(kindBit) + " " + std::to_string(allTicked));
}

std::string Outline(const ScanTargetTree& tree) {
    std::string out;
    char flags[16];
    for (const TargetNode* p = tree.FirstNode(); p; p = p->next) {
        if (!out.empty()) out += ' ';
        out.append(p->depth, '.');
        // The cursor bit is masked out, so outlines match wherever the cursor stands. A node DOS
        // at depth 1 with flags 0x10 prints as ".DOS:10".
        std::snprintf(flags, sizeof flags, ":%X", p->flags & ~kNodeCursor);
        out += p->name;
        out += flags;
    }
    return out;
}

std::string VisibleNames(const ScanTargetTree& tree) {
    std::string out;
    for (const TargetNode* p = tree.FirstNode(); p; p = p->next) {
        if (p->Hidden()) continue;
        if (!out.empty()) out += ' ';
        out += p->name;
    }
    return out;
}

}  // namespace av::desk::test
