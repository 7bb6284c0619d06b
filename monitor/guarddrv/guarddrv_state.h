// The monitor-driver stand-in's behaviour, apart from its pipe server: one
// registration (a window and its message), the pause count, the options and
// the version block, shared by every client connection.
//
// Pauses are counted for the driver as a whole, not per connection (the
// desktop opens the driver for a single request and closes it again):
// DriverPause raises the count, DriverResume lowers it (never below 0), and
// detections are delivered only while it is 0. Each pause is held by its
// sender's process: a resume gives back one of its own process's pauses
// first, else one of another's; the pauses of a process that has ended are
// dropped (ProcessEnded), so a killed desktop never leaves the monitor
// silent. So every caller that pairs its pauses
// with resumes leaves the others' pauses in force: the monitor's own switch
// stays off through the pause and resume around each of its actions and
// through a desktop scan, and a desktop scan stays unmonitored when the user
// switches monitoring on meanwhile.
//
// A registration ends with DriverRelease from any client, or when the client
// that registered closes its connection (as a driver ends it when its handle
// is closed). A new registration replaces the old one.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "standin_protocol.h"

namespace av {

class MonitorStandinState {
public:
    MonitorStandinState();

    // A detection the server is to deliver after Handle returns.
    struct Delivery {
        bool wanted = false;
        uintptr_t window = 0;
        uint32_t message = 0;
        InjectRequest request;
    };

    // Handles one request of connection `client`. For kStandinInject with a
    // registered, unpaused window, `delivery` is filled and the reply's output
    // is left for the server (DeliveryDone); otherwise the reply is complete.
    StandinReply Handle(int client, const StandinRequest& request, Delivery* delivery);
    // Counts a detection that was posted.
    void DeliveryPosted() { ++status_.detectionsPosted; }
    void ClientClosed(int client);
    // Drops the pauses held by an ended process.
    void ProcessEnded(uint32_t process);
    // The processes that hold pauses.
    std::vector<uint32_t> PausingProcesses() const;
    // Ends the registration (its window is gone).
    void DropRegistration();
    // The test codes (inject, query, stop) are refused when off.
    void AllowTestCodes(bool allow) { testCodes_ = allow; }
    // A server that applies the options after Handle (the installed driver
    // opens its drive watches) counts them itself, once they are applied,
    // so that the status never shows options that are not yet in force.
    void CountOptionsWhenApplied(bool later) { countOptionsLater_ = later; }
    // Counts the accepted set-options requests that Handle left uncounted.
    void OptionsApplied() {
        status_.optionsSet += optionsPending_;
        optionsPending_ = 0;
    }

    const StandinStatus& status() const { return status_; }
    bool stopRequested() const { return stopRequested_; }
    const DriverVersionBlock& versions() const { return versions_; }
    void SetVersions(const DriverVersionBlock& v) { versions_ = v; }

private:
    StandinStatus status_;
    DriverVersionBlock versions_;
    int registeredClient_ = -1;
    bool stopRequested_ = false;
    bool testCodes_ = true;
    bool countOptionsLater_ = false;
    uint32_t optionsPending_ = 0;
    std::map<uint32_t, uint32_t> pausesBy_;  // process id -> pauses it holds
};

// The stand-in's version block: format 1, engine 22.16 of 1 December 1998,
// data 1.00 of the same day.
DriverVersionBlock StandinVersionBlock();

}  // namespace av
