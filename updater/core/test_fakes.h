// Fakes of the updater core's outside world for its tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "line900_road.h"
#include "memory_line.h"
#include "road_state.h"

namespace updater_test {

// Records what would be shown: `items` keeps the latest text of each item, while `statuses` keeps
// the history of the status line.
class FakeView : public updater::RoadView {
public:
    std::map<int, std::string> items;
    std::vector<std::string> statuses;
    std::vector<std::string> boxes;
    std::vector<int> bars;
    std::function<void()> onPump;
    int pumps = 0;

    void SetItem(int item, const char* text) override {
        items[item] = text;
        if (item == updater::kItemStatus) statuses.push_back(text);
    }
    void SetBar(int percent) override { bars.push_back(percent); }
    void Box(const char* text, updater::BoxIcon) override { boxes.push_back(text); }
    // The hook runs inside each call, after the count goes up, so a test can change things while
    // the code under test is waiting.
    void Pump() override {
        ++pumps;
        if (onPump) onPump();
    }
};

// "AV.INI" in memory.
class FakeIni : public updater::IniStore {
public:
    std::map<std::string, std::string> values;  // "SECTION/Key"
    int writes = 0;

    // Cuts the value to `size` - 1 characters and ends it with a zero, returning the length
    // without the zero: "HELLO" into 4 bytes gives "HEL" and 3. `size` must be at least 1. A null
    // default reads as empty.
    size_t GetString(const char* section, const char* key, const char* defaultValue, char* out,
                     size_t size) override {
        auto it = values.find(std::string(section) + "/" + key);
        const std::string v = it != values.end() ? it->second : std::string(defaultValue ? defaultValue : "");
        const size_t n = v.size() < size ? v.size() : size - 1;
        v.copy(out, n);
        out[n] = 0;
        return n;
    }
    // The default applies only when the key is absent; a value that is not a number reads as 0.
    int GetInt(const char* section, const char* key, int defaultValue) override {
        auto it = values.find(std::string(section) + "/" + key);
        return it != values.end() ? std::atoi(it->second.c_str()) : defaultValue;
    }
    // Counts every write, even one that stores the value already there.
    bool WriteString(const char* section, const char* key, const char* value) override {
        ++writes;
        values[std::string(section) + "/" + key] = value;
        return true;
    }
};

// Files by full path, in memory: only what the road uses.
class FakeFiles : public av::FileSystem {
public:
    std::map<std::string, std::string> files;

    // Paths must match exactly, including letter case, and the size limit is ignored.
    bool Read(const char* path, std::string& out, size_t) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        out = it->second;
        return true;
    }
    // Replaces the whole contents, creating the file if needed.
    bool Write(const char* path, const void* data, size_t size) override {
        files[path].assign(static_cast<const char*>(data), size);
        return true;
    }
    bool CanRead(const char* path) override { return files.count(path) != 0; }
    bool Stat(const char*, av::FileInfo&) override { return false; }
    bool List(const char*, std::vector<av::DirectoryEntry>&) override { return false; }
    bool MakeDirectory(const char*) override { return false; }
    bool Remove(const char* path) override { return files.erase(path) != 0; }
    bool Copy(const char*, const char*) override { return false; }
    // Overwrites an existing target; when the source is missing it fails and leaves the target as
    // it was.
    bool Replace(const char* from, const char* to) override {
        auto it = files.find(from);
        if (it == files.end()) return false;
        files[to] = it->second;
        files.erase(from);
        return true;
    }
    bool ShortPath(const char*, std::string&) override { return false; }
    bool IsNtFamily() override { return true; }
    bool ReplaceAtReboot(const char*, const char*) override { return false; }
};

}  // namespace updater_test
