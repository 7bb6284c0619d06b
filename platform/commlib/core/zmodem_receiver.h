// A ZMODEM receiver: takes the files a sender offers over a line and hands
// them to a FileSink, reporting to a TransferMonitor.
//
// The session: the receiver announces itself (ZRINIT, full duplex,
// overlapped I/O, CRC-32 when offered), answers a ZSINIT with ZACK, and for
// each ZFILE asks the sink whether and from where to take the file (ZRPOS,
// or ZSKIP). Data subpackets are checked and written in order; a subpacket
// or header that fails its check, data at the wrong position, or ten quiet
// seconds count as errors and are answered by asking again from the last
// good position (ZRPOS) or repeating the last answer. ZEOF at the right
// position ends the file: it is complete when the sender announced no length
// or its data came to exactly that length; otherwise it is closed as
// incomplete and the session, once ended, counts as cut
// (kReceiveIncomplete). ZFIN ends the session (answered with ZFIN).
//
// Never done whatever the sender says: running a command (ZCOMMAND ends
// the session as refused), writing where the sink does not allow, taking a
// subpacket longer than kMaxSubpacket.
//
// The receive ends with a ReceiveResult (transfer_monitor.h): 0 when the
// sender ended the session with no file left open; kReceiveUserAbort when
// the monitor's StopQuery asked; a monitor's non-zero Progress result as it
// is; kReceiveCannotCreate / kReceiveWriteFailed from the sink; otherwise a
// failed transfer (more errors in a row than the limit, the sender's
// cancel, a lost line, a refused command, a session ended inside a file
// or after a file that ended short of its announced length).
// Whenever the receiver itself ends a session early it sends the cancel
// sequence (CANs, then backspaces) so the sender stops too.
#pragma once

#include <cstdint>

#include "byte_channel.h"
#include "file_sink.h"
#include "transfer_monitor.h"

namespace commlib {

struct ReceiveOptions {
    int errorLimit = 10;            // errors in a row before giving up
    bool offerCrc32 = true;         // CANFC32 in ZRINIT
    bool escapeControl = false;     // ESCCTL: the sender escapes every control byte
    int quietTimeoutMs = 10000;     // a quiet line this long is one error
    int sliceMs = 1000;             // how often the monitor hears from a quiet receive
};

int ReceiveFiles(ByteChannel& line, Clock& clock, FileSink& sink, TransferMonitor* monitor,
                 const ReceiveOptions& options);

}  // namespace commlib
