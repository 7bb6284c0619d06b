// In-memory stand-ins for the core's interfaces, shared by the tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "environment.h"
#include "job_list.h"

namespace av::sched::test {

// Time stands still until a test assigns `now`.
class FakeClock : public Clock {
public:
    ClockReading now;
    ClockReading Now() override { return now; }
};

// Files are found by their exact path string, so a different case or slash names a different file.
class MemoryTextFiles : public TextFiles {
public:
    std::map<std::string, std::string> files;
    bool failAppend = false;

    bool Exists(const std::string& path) override { return files.count(path) != 0; }
    // A missing file is created by the map's operator[]. With failAppend set the contents stay as
    // they were.
    bool Append(const std::string& path, const std::string& bytes) override {
        if (failAppend) return false;
        files[path] += bytes;
        return true;
    }
    bool ReadTail(const std::string& path, size_t limit, std::string& out) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        // Keeps the end of the file: with a limit of 4, "abcdef" gives "cdef". For a missing path
        // `out` is left untouched.
        out = it->second.size() > limit ? it->second.substr(it->second.size() - limit) : it->second;
        return true;
    }
    bool ReadHead(const std::string& path, size_t limit, std::string& out) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        out = it->second.substr(0, limit);
        return true;
    }
    bool failRemove = false;
    bool Remove(const std::string& path) override {
        // A file that is not there counts as removed even when removal is set to fail, so false
        // means that the file still exists.
        if (failRemove) return !files.count(path);
        files.erase(path);
        return true;
    }
};

// Notes what was asked for and returns the preset results, so a test can play the user's answer or
// a failed start.
class RecordingActions : public JobActions {
public:
    int beeps = 0;
    std::vector<std::pair<std::string, unsigned>> messages;
    std::vector<std::pair<std::string, int>> started;
    int messageResult = 1;
    bool startResult = true;

    void Beep(unsigned, unsigned) override { ++beeps; }
    // Runs while the next message box is open (then forgotten).
    std::function<void()> whileShown;
    int ShowMessage(const std::string& text, unsigned style) override {
        messages.push_back({text, style});
        if (whileShown) {
            // The callback is moved out and cleared before it runs, so a ShowMessage made from
            // inside it does not run it again. The explicit null is needed because a moved-from
            // std::function has no specified state.
            std::function<void()> during = std::move(whileShown);
            whileShown = nullptr;
            during();
        }
        return messageResult;
    }
    bool StartProgram(const std::string& commandLine, int showCommand) override {
        started.push_back({commandLine, showCommand});
        return startResult;
    }
};

class RecordingUi : public JobListUi {
public:
    std::vector<std::string> errors;
    void ShowError(const char* text) override { errors.push_back(text); }
};

// Sets these six fields; anything else in ClockReading keeps its initial value.
inline ClockReading At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    ClockReading c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return c;
}

}  // namespace av::sched::test
