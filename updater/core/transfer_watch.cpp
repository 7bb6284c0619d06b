/*
 * Turns the byte counts of a running transfer into window texts and a bar, and enforces the time
 * limits. Progress does both, keeping what it last showed in the shared state so that unchanged
 * values are not sent again. It returns 0 on every path: a limit only sets the stop request
 * through Stop, and the receiver learns of it when StopQuery answers with the abort code.
 */
#include "transfer_watch.h"

#include <cstdio>

namespace updater {

namespace {
constexpr uint64_t kMsPerSecond = 1000;
}

void TransferWatch::ShowBytes(uint32_t length, uint32_t received) {
    char text[48];
    std::snprintf(text, sizeof text, "%lu/%lu", static_cast<unsigned long>(received),
                  static_cast<unsigned long>(length));
    view_.SetItem(kItemFileBytes, text);
    // The earlier files' lengths (the sum holds this file's length too).
    const uint64_t total = state_.lengthSum - length + received;
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(total));
    view_.SetItem(kItemTotalBytes, text);
}

void TransferWatch::Stop() {
    state_.RequestStop();
    state_.timeoutHandled = false;
}

int TransferWatch::Progress(const char* name, int fileNumber, uint32_t length, uint32_t received) {
    if (!state_.transferRunning) return 0;
    const uint64_t now = clock_.NowMs();
    const int64_t elapsed = int64_t((now - state_.transferStartMs) / kMsPerSecond);
    if (elapsed != state_.lastElapsed) {
        state_.lastElapsed = elapsed;
        char text[32];
        std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", int(elapsed / 3600 % 100), int(elapsed / 60 % 60),
                      int(elapsed % 60));
        view_.SetItem(kItemTime, text);
    }

    if (fileNumber != state_.lastFile && length != 0) {
        state_.lastFile = fileNumber;
        // Must come before ShowBytes, which takes this length off the sum again. With files of
        // 1000 and 3000 bytes and 1500 received of the second, the total is 4000 - 3000 + 1500 =
        // 2500.
        state_.lengthSum += length;
        ShowBytes(length, received);
        state_.lastBytes = received;
        char text[300];
        std::snprintf(text, sizeof text, "%s (%i)", name ? name : "", fileNumber);
        view_.SetItem(kItemFile, text);
    }

    // A negative lastPercent means that no percent has been shown yet.
    const int64_t limit = state_.lastPercent < 0 ? kFirstPercentLimit : kTransferLimit;
    if (elapsed > limit) {
        Stop();
        return 0;
    }

    if (length != 0) {
        if (int64_t(received) != state_.lastBytes) {
            state_.lastBytes = received;
            ShowBytes(length, received);
        }
        // 64-bit, and never above 100 whatever the sender claims.
        uint64_t percent = uint64_t(received) * 100 / length;
        if (percent > 100) percent = 100;
        if (int(percent) != state_.lastPercent) {
            state_.lastPercent = int(percent);
            state_.percentChangedMs = now;
            view_.SetBar(int(percent));
        } else if ((now - state_.percentChangedMs) / kMsPerSecond > uint64_t(kStallLimit)) {
            // Whole seconds are compared, so 30.9 seconds still pass and 31 stop.
            Stop();
            return 0;
        }
    }
    view_.Pump();
    return 0;
}

int TransferWatch::StopQuery() { return state_.StopRequested() ? commlib::kReceiveUserAbort : 0; }

}  // namespace updater
