/*
 * Decides which changed files deserve a scan, and when. Tests on the name and the first bytes pick
 * the files, ChangeQueue holds a path until it has been quiet for a given time, and ScannedFiles
 * tells whether a file still has the identity last remembered for it. The queue pairs a map of
 * waiting paths with a list of time marks, one mark for each waiting path.
 */
#include "guarddrv_rules.h"

#include <algorithm>
#include <cstring>

namespace av {

namespace {

// Changes a to z only, whatever the locale; other bytes pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string UpperCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

std::string_view Extension(std::string_view base) {
    const size_t dot = base.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : base.substr(dot + 1);
}

}  // namespace

std::string_view PathBaseName(std::string_view path) {
    // The colon is a separator too, so C:FOO.EXE gives FOO.EXE; a path ending in a separator gives
    // an empty name.
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool IsStagingFileName(std::string_view baseName) {
    const std::string name = UpperCopy(baseName);
    if (name == "VIRSIG.TRY") return true;
    if (name.compare(0, 4, "$AV$") == 0) return true;
    const std::string ext = UpperCopy(Extension(name));
    return ext == "DW_" || ext == "_DW";
}

bool IsProgramOrDocName(std::string_view baseName) {
    const std::string ext = UpperCopy(Extension(baseName));
    if (ext.size() != 3) return false;
    // Takes OVL, OV1 and the like without listing them.
    if (ext.compare(0, 2, "OV") == 0) return true;
    static const char* const kExtensions[] = {"COM", "EXE", "SYS", "DRV", "DLL", "BIN",
                                              "SCR", "DOC", "DOT", "XLS", "XLT", "RTF"};
    for (const char* e : kExtensions)
        if (ext == e) return true;
    return false;
}

bool HasProgramOrDocStart(const uint8_t* head, size_t size) {
    static const uint8_t kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) return true;
    return size >= sizeof kCompound && std::memcmp(head, kCompound, sizeof kCompound) == 0;
}

bool WantsScan(std::string_view baseName, const uint8_t* head, size_t size, uint32_t optionWord1) {
    if (optionWord1 & 1) return true;
    // Either test is enough: NOTES.TXT is wanted when its data starts with MZ.
    return IsProgramOrDocName(baseName) || HasProgramOrDocStart(head, size);
}

bool ChangeQueue::Add(const std::string& path, uint32_t nowMs) { return Queue(path, nowMs, false); }

void ChangeQueue::Requeue(const std::string& path, uint32_t atMs) { Queue(path, atMs, true); }

bool ChangeQueue::Queue(const std::string& path, uint32_t nowMs, bool overCapacity) {
    std::string key = UpperCopy(path);
    auto it = waiting_.find(key);
    if (it != waiting_.end()) {
        // Only the time moves. The mark keeps its old time and place until TakeQuiet finds it at
        // the front.
        it->second.changedMs = nowMs;
        return true;
    }
    // A requeued path gets in even when the queue is full; a new change is turned away with false.
    if (waiting_.size() >= capacity_ && !overCapacity) return false;
    it = waiting_.emplace(std::move(key), Entry{path, nowMs, nextOrder_++}).first;
    marks_.push_back({&*it, nowMs});
    return true;
}

std::vector<std::string> ChangeQueue::TakeQuiet(uint32_t nowMs, uint32_t quietMs) {
    std::vector<std::pair<uint64_t, std::string>> due;
    // The unsigned difference stays right when the millisecond counter wraps. With quietMs 500, a
    // file changed at 1000 and again at 1300 has its mark moved back at 1500 and is returned at
    // 1800.
    while (!marks_.empty() && nowMs - marks_.front().ms >= quietMs) {
        const Mark m = marks_.front();
        marks_.pop_front();
        Entry& e = m.file->second;
        if (e.changedMs != m.ms) {  // changed again since: its mark moves back
            marks_.push_back({m.file, e.changedMs});
            continue;
        }
        due.emplace_back(e.order, std::move(e.path));
        waiting_.erase(waiting_.find(m.file->first));
    }
    // Marks may have changed places, so the order of first queueing is restored here.
    std::sort(due.begin(), due.end());
    std::vector<std::string> paths;
    paths.reserve(due.size());
    for (auto& d : due) paths.push_back(std::move(d.second));
    return paths;
}

int64_t ChangeQueue::NextDueIn(uint32_t nowMs, uint32_t quietMs) const {
    if (marks_.empty()) return -1;
    // No file is due before the front mark's time (a mark is never later
    // than its file's last change; files queued again for a retry may come
    // a little earlier than their place).
    const uint32_t age = nowMs - marks_.front().ms;
    return age >= quietMs ? 0 : int64_t(quietMs - age);
}

bool ScannedFiles::Unchanged(const FileIdentity& id) const {
    auto it = files_.find({id.volumeSerial, id.fileIndex});
    return it != files_.end() && it->second == id;
}

void ScannedFiles::Remember(const FileIdentity& id) {
    // A full table is emptied whole. Forgotten files then count as changed, which costs a repeated
    // scan but skips none.
    if (files_.size() >= capacity_) files_.clear();
    files_[{id.volumeSerial, id.fileIndex}] = id;
}

}  // namespace av
