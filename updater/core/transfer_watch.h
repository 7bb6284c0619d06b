// The transfer monitor of the pay-line road: shows a ZMODEM receive's
// progress in the progress window and stops it when it takes too long.
//
// Progress is shown only while RoadState::transferRunning is set: the time
// since the transfer began as "hh:mm:ss" (1706) when the second changed; on
// a new file with a known length its bytes "received/length" (1704), the
// bytes of all files so far (1705: the lengths of the earlier files plus
// the bytes of this one) and "name (number)" (1703); the bytes again when
// they changed, and the bar when the percent changed.
//
// Time limits (each sets the stop request and clears timeoutHandled): more
// than 120 seconds before the first percent was shown, more than 1800
// seconds in all once one was, or the percent unchanged for more than 30
// seconds. Waiting messages are dispatched after every call. The stop
// query answers kReceiveUserAbort while the stop request is set.
#pragma once

#include "byte_channel.h"
#include "road_state.h"
#include "transfer_monitor.h"

namespace updater {

class TransferWatch : public commlib::TransferMonitor {
public:
    static constexpr int64_t kFirstPercentLimit = 120;  // seconds
    static constexpr int64_t kTransferLimit = 1800;
    static constexpr int64_t kStallLimit = 30;

    TransferWatch(RoadState& state, RoadView& view, commlib::Clock& clock)
        : state_(state), view_(view), clock_(clock) {}

    int Progress(const char* name, int fileNumber, uint32_t length, uint32_t received) override;
    int StopQuery() override;

private:
    void ShowBytes(uint32_t length, uint32_t received);
    void Stop();

    RoadState& state_;
    RoadView& view_;
    commlib::Clock& clock_;
};

}  // namespace updater
