// What the two download roads, the transfer monitor and the progress
// window share while a road runs, and the window they report to.
#pragma once

#include <cstdint>

namespace updater {

// Controls of the progress window.
enum ProgressItem : int {
    kItemStatus = 1702,
    kItemFile = 1703,
    kItemFileBytes = 1704,
    kItemTotalBytes = 1705,
    kItemTime = 1706,
};

struct RoadState {
    static constexpr uint16_t kStop = 0x8000;

    // Set by the user (Cancel, Escape, "Terminate Download") or by the
    // transfer monitor's time limits; read after every dispatch.
    uint16_t stopRequest = 0;
    // Cleared by the transfer monitor when it stops a transfer by a time
    // limit, so the pay-line road redials instead of ending.
    bool timeoutHandled = true;
    // The pay line's login prompt has been answered: the call is paid for.
    bool charged = false;

    // The transfer monitor's bookkeeping.
    bool transferRunning = false;
    uint64_t transferStartMs = 0;
    int64_t lastElapsed = -1;
    int lastFile = -1;
    uint64_t lengthSum = 0;
    int lastPercent = -1;
    uint64_t percentChangedMs = 0;
    int64_t lastBytes = -1;

    bool StopRequested() const { return (stopRequest & kStop) != 0; }
    void RequestStop() { stopRequest |= kStop; }
    void ClearStop() { stopRequest = 0; }
    // Forgets the monitor's bookkeeping (a new transfer).
    void ResetTransfer() {
        transferRunning = false;
        transferStartMs = 0;
        lastElapsed = -1;
        lastFile = -1;
        lengthSum = 0;
        lastPercent = -1;
        percentChangedMs = 0;
        lastBytes = -1;
    }
};

enum class BoxIcon { kNone, kExclamation, kStop };

// The progress window and the boxes of a road, owned by the updater's
// dialog. Texts are copied.
class RoadView {
public:
    virtual ~RoadView() = default;
    virtual void SetItem(int item, const char* text) = 0;
    void Status(const char* text) { SetItem(kItemStatus, text); }
    virtual void SetBar(int percent) = 0;
    // A message box with OK only, captioned with the updater's error caption.
    virtual void Box(const char* text, BoxIcon icon) = 0;
    // Dispatches every waiting message (the windows stay alive; the user's
    // Cancel lands in RoadState::stopRequest).
    virtual void Pump() = 0;
};

}  // namespace updater
