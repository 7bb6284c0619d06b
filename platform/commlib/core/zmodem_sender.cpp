/*
 * Drives the sending side of a ZMODEM session as a blocking conversation: Run shakes hands, hands
 * the files one by one to SendFile, then closes the session. Outgoing frames are built as byte
 * vectors by the zmodem_wire functions and written to the line, while answers come back through
 * NextHeader, which feeds the parser byte by byte. The CRC width and the escaping are settled from
 * the receiver's ZRINIT before the first file and hold for the rest of the session. Failures
 * travel through failed_, which callers consult after NextHeader returns false to tell a dead
 * session from a mere timeout.
 */
#include "zmodem_sender.h"

#include <algorithm>
#include <cstdio>

#include "zmodem_parser.h"
#include "zmodem_wire.h"

namespace commlib {

namespace {

using zm::FrameParser;
using zm::Header;

constexpr int kPollMs = 0;
constexpr int kReadChunk = 256;

class Sender {
public:
    Sender(ByteChannel& line, Clock& clock, const SendOptions& options, SendReport* report)
        : line_(line), clock_(clock), options_(options), report_(report) {}

    int Run(const std::vector<OutgoingFile>& files);

private:
    // Waits up to `timeoutMs` for a header; false on timeout. A cancel or a
    // lost line sets failed_.
    bool NextHeader(Header& out, int timeoutMs);
    int SendFile(const OutgoingFile& file);
    bool Write(const std::vector<uint8_t>& bytes) {
        if (!line_.Write(bytes.data(), int(bytes.size()))) {
            failed_ = kSendLineLost;
            return false;
        }
        return true;
    }
    void SendBinary(const Header& h) {
        std::vector<uint8_t> out;
        zm::AppendBinaryHeader(out, h, crc32_, escaper_);
        Write(out);
    }
    // Hex headers need no escaper, since the digits are printable; Run uses them for ZRQINIT,
    // which goes out before the receiver's abilities are known, and for ZFIN.
    void SendHex(const Header& h) {
        std::vector<uint8_t> out;
        zm::AppendHexHeader(out, h);
        Write(out);
    }

    ByteChannel& line_;
    Clock& clock_;
    SendOptions options_;
    SendReport* report_;
    // Kept between NextHeader calls, so a header of which only part has arrived during a zero-wait
    // poll is completed by a later call.
    FrameParser parser_;
    // One escaper serves the whole session, because the '@' CR rule depends on the byte before,
    // even across frames.
    zm::Escaper escaper_;
    bool crc32_ = false;
    // Zero while the session lives, otherwise the SendResult to return; it is not cleared again.
    int failed_ = 0;
};

// Bytes that complete no header are consumed silently and do not extend the deadline. `out` is
// written only when the result is true.
bool Sender::NextHeader(Header& out, int timeoutMs) {
    const uint64_t start = clock_.NowMs();
    uint8_t buffer[kReadChunk];
    for (;;) {
        const uint64_t now = clock_.NowMs();
        // The wait shrinks as time passes and is held at 0: with start 5000, a timeout of 10000
        // and now 16000 the difference is -1000, so the read does not wait.
        const int left = timeoutMs <= 0 ? 0 : int(std::max<int64_t>(0, int64_t(start + timeoutMs) - int64_t(now)));
        // One byte at a time, so nothing after the header is consumed.
        const int n = line_.Read(buffer, 1, left);
        if (n < 0) {
            failed_ = kSendLineLost;
            return false;
        }
        if (n == 0) {
            // An early empty read is retried until the time is up. Testing left first also keeps a
            // negative timeout from being cast to a huge unsigned value.
            if (left == 0 || clock_.NowMs() - start >= uint64_t(timeoutMs)) return false;
            continue;
        }
        switch (parser_.Push(buffer[0])) {
        case FrameParser::Event::kHeader:
            out = parser_.LastHeader();
            return true;
        case FrameParser::Event::kCancel:
            failed_ = kSendCancelled;
            return false;
        default:
            break;
        }
    }
}

int Sender::Run(const std::vector<OutgoingFile>& files) {
    escaper_.SetEscapeControl(options_.escapeControl);
    const uint8_t hello[] = {'r', 'z', '\r'};
    line_.Write(hello, 3);
    SendHex(Header::WithPosition(zm::kRqInit, 0));
    Header h;
    int errors = 0;
    for (;;) {
        if (NextHeader(h, options_.timeoutMs)) {
            if (h.type == zm::kRInit) break;
            // Another header before ZRINIT is passed over without a resend and without counting as
            // an error.
            continue;
        }
        if (failed_) return failed_;
        // With errorLimit 10 the first ten timeouts each repeat ZRQINIT and the eleventh gives up,
        // about 110 seconds at the default timeout.
        if (++errors > options_.errorLimit) return kSendTimeout;
        SendHex(Header::WithPosition(zm::kRqInit, 0));
    }
    crc32_ = (h.F0() & zm::kCanCrc32) && !options_.forceCrc16;
    // The receiver can only switch control escaping on; a setting made by the options stays even
    // when it does not ask.
    if (h.F0() & zm::kEscapeControl) escaper_.SetEscapeControl(true);

    for (const OutgoingFile& file : files) {
        const int r = SendFile(file);
        if (r != kSendOk) return r;
    }

    errors = 0;
    for (;;) {
        SendHex(Header::WithPosition(zm::kFin, 0));
        // Unlike in the opening loop, a header other than ZFIN counts as an error here and makes
        // ZFIN go out again.
        if (NextHeader(h, options_.timeoutMs) && h.type == zm::kFin) break;
        if (failed_) return failed_;
        if (++errors > options_.errorLimit) return kSendTimeout;
    }
    const uint8_t overAndOut[] = {'O', 'O'};
    line_.Write(overAndOut, 2);
    return kSendOk;
}

int Sender::SendFile(const OutgoingFile& file) {
    const uint32_t length = uint32_t(file.data.size());
    std::vector<uint8_t> info(file.name.begin(), file.name.end());
    info.push_back(0);
    // What the ZFILE frame says about the file; a test may make it differ
    // from the data that follows.
    const uint32_t announced = file.announcedLength >= 0 ? uint32_t(file.announcedLength) : length;
    char numbers[96];
    // The length is decimal and the time octal: length 5 and time 8 give "5 10 0 0 1 5". The
    // longest result is 39 characters, well inside the buffer.
    std::snprintf(numbers, sizeof numbers, "%u %o 0 0 1 %u", announced, file.modifiedTime, announced);
    info.insert(info.end(), numbers, numbers + std::char_traits<char>::length(numbers));
    info.push_back(0);

    // Offer the file until the receiver says where to start or to skip it.
    Header h;
    int errors = 0;
    uint32_t position = 0;
    for (;;) {
        std::vector<uint8_t> out;
        zm::AppendBinaryHeader(out, Header::WithFlags(zm::kFile, options_.askResume ? zm::kConvResume : zm::kConvBinary),
                               crc32_, escaper_);
        zm::AppendSubpacket(out, info.data(), info.size(), zm::kCrcW, crc32_, escaper_);
        if (!Write(out)) return failed_;
        bool answered = false;
        // A repeated ZRINIT (the answer to our ZRQINIT) or other stray
        // header is passed over; ZNAK asks for the offer again.
        while (!answered && NextHeader(h, options_.timeoutMs)) {
            if (h.type == zm::kRPos) {
                // Clamping to the length keeps `length - at` from wrapping below zero and the data
                // pointer inside the file when the receiver names a position past the end.
                position = std::min(h.Position(), length);
                answered = true;
            } else if (h.type == zm::kSkip) {
                if (report_) ++report_->skipped;
                return kSendOk;
            } else if (h.type == zm::kFin) {
                return kSendCancelled;
            } else if (h.type == zm::kNak) {
                // Leaves only the inner loop with answered still false, so a ZNAK counts as an
                // error and repeated ones end at the limit.
                break;
            }
        }
        if (answered) break;
        if (failed_) return failed_;
        if (++errors > options_.errorLimit) return kSendTimeout;
    }
    if (report_) report_->startOffsets.push_back(position);

    errors = 0;
    for (;;) {
        // Stream from `position`, watching for a ZRPOS between subpackets.
        bool restart = false;
        std::vector<uint8_t> out;
        zm::AppendBinaryHeader(out, Header::WithPosition(zm::kData, position), crc32_, escaper_);
        if (!Write(out)) return failed_;
        uint32_t at = position;
        // The body runs at least once, so an empty file, or a start at the very end, still sends
        // an empty ZCRCE subpacket that closes the ZDATA frame. With length 2500 and subpackets of
        // 1024 the pieces are 1024, 1024 and 452, the last one ending in ZCRCE.
        do {
            const size_t n = std::min<size_t>(options_.subpacketSize, length - at);
            const bool last = at + n >= length;
            out.clear();
            zm::AppendSubpacket(out, file.data.data() + at, n, last ? zm::kCrcE : zm::kCrcG, crc32_, escaper_);
            if (!Write(out)) return failed_;
            at += uint32_t(n);
            // The poll does not wait, so streaming goes on at full speed while the line is quiet.
            if (NextHeader(h, kPollMs)) {
                if (h.type == zm::kRPos) {
                    position = std::min(h.Position(), length);
                    restart = true;
                    if (report_) ++report_->restarts;
                    // Finish the open frame so the receiver's parser resyncs.
                    out.clear();
                    zm::AppendSubpacket(out, nullptr, 0, zm::kCrcE, crc32_, escaper_);
                    Write(out);
                    break;
                }
                if (h.type == zm::kSkip) return kSendOk;
            } else if (failed_) {
                return failed_;
            }
        } while (at < length);
        // Going round again opens a new ZDATA header carrying the position just asked for.
        if (restart) continue;

        // The end; the receiver answers ZRINIT, or asks for data again.
        for (;;) {
            SendBinary(Header::WithPosition(zm::kEof, length));
            if (NextHeader(h, options_.timeoutMs)) {
                if (h.type == zm::kRInit) return kSendOk;
                if (h.type == zm::kSkip) return kSendOk;
                // The break leaves only the ZEOF loop; the outer loop then streams again from the
                // new position. The error count carries over, so it covers the whole file.
                if (h.type == zm::kRPos) {
                    position = std::min(h.Position(), length);
                    restart = true;
                    if (report_) ++report_->restarts;
                    break;
                }
                continue;
            }
            if (failed_) return failed_;
            if (++errors > options_.errorLimit) return kSendTimeout;
        }
    }
}

}  // namespace

int SendFiles(ByteChannel& line, Clock& clock, const std::vector<OutgoingFile>& files, const SendOptions& options,
              SendReport* report) {
    Sender sender(line, clock, options, report);
    return sender.Run(files);
}

}  // namespace commlib
