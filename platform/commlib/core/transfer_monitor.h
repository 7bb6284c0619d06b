// What a ZMODEM receive tells its caller while it runs, and how the caller
// stops it.
#pragma once

#include <cstdint>

namespace commlib {

// Result codes of a receive (ReceiveFiles) that callers tell apart.
enum ReceiveResult : int {
    kReceiveOk = 0,
    kReceiveUserAbort = -801,      // StopQuery asked to stop
    kReceiveCannotCreate = -902,   // a file could not be made
    kReceiveWriteFailed = -904,    // a file could not be written (or grew too large)
    kReceiveNoMemory = -920,
    // Failed transfers.
    kReceiveTooManyErrors = -810,  // the error limit was passed
    kReceiveRemoteCancel = -811,   // the sender cancelled or aborted
    kReceiveLineLost = -812,       // the line went away
    kReceiveRefused = -813,        // the sender asked for something never done (a command)
    kReceiveIncomplete = -814,     // the session ended inside a file
};

class TransferMonitor {
public:
    virtual ~TransferMonitor() = default;
    // The current file's name, its number in the session (1 for the first;
    // 0 and an empty name before any file), its length as the sender gave
    // it (0 when unknown) and the bytes received so far. Called after every
    // data subpacket and at least once a second while the line is quiet. 0
    // goes on; any other value ends the receive with that value.
    virtual int Progress(const char* name, int fileNumber, uint32_t length, uint32_t received) {
        (void)name, (void)fileNumber, (void)length, (void)received;
        return 0;
    }
    // Asked as often as Progress: kReceiveUserAbort stops the receive (the
    // sender is cancelled); 0 goes on.
    virtual int StopQuery() { return 0; }
};

}  // namespace commlib
