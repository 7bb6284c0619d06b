/*
 * Keeps the newest directory, file and activity mark, each with a held flag, and hands them to the
 * caller's ProgressTexts. Directory, File and Activity store first and then ask Due; Show is the
 * one place that clears the flags and restarts the interval.
 */
#include "progress_pacer.h"

namespace av::desk {

bool ProgressPacer::Due(uint32_t nowMs) const {
    // Unsigned difference: right across the wrap of the millisecond count.
    return !shownOnce_ || nowMs - lastShown_ >= kIntervalMs;
}

void ProgressPacer::Show(uint32_t nowMs, ProgressTexts& out) {
    // With nothing held the interval is not restarted, so a later text is not delayed.
    if (!directoryHeld_ && !fileHeld_ && !activityHeld_) return;
    if (directoryHeld_) out.ShowDirectory(directory_);
    if (fileHeld_) out.ShowFile(file_);
    if (activityHeld_) out.ToggleActivity();
    directoryHeld_ = fileHeld_ = activityHeld_ = false;
    shownOnce_ = true;
    lastShown_ = nowMs;
}

void ProgressPacer::Directory(const char* path, uint32_t nowMs, ProgressTexts& out) {
    if (!path || !path[0]) return;  // an empty path changes nothing
    directory_ = path;
    directoryHeld_ = true;
    if (Due(nowMs)) Show(nowMs, out);
}

void ProgressPacer::File(const char* path, uint32_t nowMs, ProgressTexts& out) {
    if (!path) return;
    file_ = path;
    fileHeld_ = true;
    if (Due(nowMs)) Show(nowMs, out);
}

void ProgressPacer::Activity(uint32_t nowMs, ProgressTexts& out) {
    activityHeld_ = true;
    if (Due(nowMs)) Show(nowMs, out);
}

void ProgressPacer::Tick(uint32_t nowMs, ProgressTexts& out) {
    if (Due(nowMs)) Show(nowMs, out);
}

// Skips Due, yet still restarts the interval when something was held.
void ProgressPacer::Flush(uint32_t nowMs, ProgressTexts& out) { Show(nowMs, out); }

}  // namespace av::desk
