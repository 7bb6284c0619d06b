// The pace of a scan's progress texts. Showing the directory, the file name
// and the activity indicator for every notification costs more than the
// scan itself when files are small (each text is a window update), so they
// are shown at most ten times a second: a text that arrives sooner is held
// back and shown by the next notification of any kind once the interval has
// passed (so a long file, which only polls, always shows its own name), or
// at once when a detection or a question needs the screen to be current.
// Detections themselves are never held back (the callback shows them
// directly).
//
// The pacer holds only texts; the caller gives the time (milliseconds from
// any origin, wrapping) and the place the texts go.
#pragma once

#include <cstdint>
#include <string>

namespace av::desk {

class ProgressTexts {
public:
    virtual ~ProgressTexts() = default;
    virtual void ShowDirectory(const std::string& path) = 0;
    virtual void ShowFile(const std::string& path) = 0;
    virtual void ToggleActivity() = 0;
};

class ProgressPacer {
public:
    static constexpr uint32_t kIntervalMs = 100;  // ten showings a second at most

    void Directory(const char* path, uint32_t nowMs, ProgressTexts& out);
    void File(const char* path, uint32_t nowMs, ProgressTexts& out);
    void Activity(uint32_t nowMs, ProgressTexts& out);
    // Any notification: shows what is held back once the interval has passed.
    void Tick(uint32_t nowMs, ProgressTexts& out);
    // Shows what is held back now.
    void Flush(uint32_t nowMs, ProgressTexts& out);

private:
    bool Due(uint32_t nowMs) const;
    void Show(uint32_t nowMs, ProgressTexts& out);

    std::string directory_;
    std::string file_;
    bool directoryHeld_ = false;
    bool fileHeld_ = false;
    bool activityHeld_ = false;
    bool shownOnce_ = false;
    uint32_t lastShown_ = 0;
};

}  // namespace av::desk
