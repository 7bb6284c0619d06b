#include "zmodem_receiver.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "zmodem_parser.h"
#include "zmodem_wire.h"

namespace commlib {

namespace {

using zm::FrameParser;
using zm::Header;

constexpr int kReadChunk = 1024;
// Bytes without a header that count as one error. Not counted while a
// ZRPOS is on its way: what the sender had already sent before it turned
// round (its buffers, the modem's) is expected then.
constexpr size_t kGarbageLimit = 16384;
// A ZDATA for another position that arrives this soon after our ZRPOS is
// taken as sent before the sender saw it, and is not answered again.
constexpr uint64_t kRepositionGraceMs = 1000;
constexpr int kOverAndOutMs = 1000;       // wait for the sender's "OO" after ZFIN
constexpr size_t kMaxWireName = 255;      // longest file name read from ZFILE
constexpr uint32_t kFreeSpaceAnswer = 0x7FFFFFFF;

// The numbers after the name in a ZFILE subpacket: decimal length, then the
// modification time in octal. Digits only; an overflow leaves the field
// unknown.
bool ParseNumber(const uint8_t*& p, const uint8_t* end, unsigned base, uint32_t& out) {
    while (p < end && *p == ' ') ++p;
    const uint8_t* start = p;
    uint64_t v = 0;
    while (p < end && *p >= '0' && *p < '0' + base) {
        v = v * base + (*p - '0');
        if (v > 0xFFFFFFFFull) return false;
        ++p;
    }
    if (p == start) return false;
    out = uint32_t(v);
    return true;
}

class Receiver {
public:
    Receiver(ByteChannel& line, Clock& clock, FileSink& sink, TransferMonitor* monitor, const ReceiveOptions& o)
        : line_(line), clock_(clock), sink_(sink), monitor_(monitor), options_(o) {}

    int Run();

private:
    enum class Phase { kAwaitFile, kAwaitSInitData, kAwaitFileInfo, kAwaitData, kInData };

    // Returns true when the session is over (result_ set).
    bool OnHeader(const Header& h);
    bool OnData();
    bool OnError();
    bool OnQuiet();
    bool AskMonitor();

    void Send(const std::vector<uint8_t>& bytes) {
        if (!line_.Write(bytes.data(), int(bytes.size()))) lineLost_ = true;
    }
    void SendHex(const Header& h) {
        std::vector<uint8_t> out;
        zm::AppendHexHeader(out, h);
        Send(out);
    }
    void SendReceiverInit() {
        uint8_t flags = zm::kCanFullDuplex | zm::kCanOverlapIo;
        if (options_.offerCrc32) flags |= zm::kCanCrc32;
        if (options_.escapeControl) flags |= zm::kEscapeControl;
        last_ = Header::WithFlags(zm::kRInit, flags);
        SendHex(last_);
    }
    void SendPosition() {
        lastPosition_ = clock_.NowMs();
        last_ = Header::WithPosition(zm::kRPos, offset_);
        SendHex(last_);
        phase_ = Phase::kAwaitData;
        parser_.HuntHeader();
    }
    bool End(int result, bool cancel) {
        if (fileOpen_) {
            sink_.Close(false);
            fileOpen_ = false;
        }
        if (cancel) {
            std::vector<uint8_t> out(zm::kCancelCans, zm::kCan);
            out.insert(out.end(), zm::kCancelBackspaces, zm::kBackspace);
            Send(out);
        }
        result_ = result;
        return true;
    }
    bool StartFile();

    ByteChannel& line_;
    Clock& clock_;
    FileSink& sink_;
    TransferMonitor* monitor_;
    ReceiveOptions options_;
    FrameParser parser_;

    Phase phase_ = Phase::kAwaitFile;
    Header last_;             // the answer repeated after an error
    bool resumeAsked_ = false;
    bool fileOpen_ = false;
    std::string name_;
    int fileNumber_ = 0;
    bool lengthKnown_ = false;
    uint32_t length_ = 0;
    uint32_t offset_ = 0;
    bool shortFile_ = false;  // a file ended short of (or beyond) its announced length
    int errors_ = 0;
    uint64_t lastGood_ = 0;   // time of the last good frame
    uint64_t lastReport_ = 0; // time the monitor last heard from us
    uint64_t lastPosition_ = 0; // time our last ZRPOS went out
    bool lineLost_ = false;
    int result_ = 0;
};

int Receiver::Run() {
    lastGood_ = lastReport_ = clock_.NowMs();
    SendReceiverInit();
    uint8_t buffer[kReadChunk];
    for (;;) {
        if (lineLost_) {
            End(kReceiveLineLost, false);
            return result_;
        }
        const int n = line_.Read(buffer, kReadChunk, options_.sliceMs);
        if (n < 0) {
            End(kReceiveLineLost, false);
            return result_;
        }
        for (int i = 0; i < n; ++i) {
            bool over = false;
            switch (parser_.Push(buffer[i])) {
            case FrameParser::Event::kNone:
                break;
            case FrameParser::Event::kHeader:
                lastGood_ = clock_.NowMs();
                over = OnHeader(parser_.LastHeader());
                break;
            case FrameParser::Event::kData:
                lastGood_ = clock_.NowMs();
                over = OnData();
                break;
            case FrameParser::Event::kBadHeader:
            case FrameParser::Event::kBadData:
                over = OnError();
                break;
            case FrameParser::Event::kCancel:
                over = End(kReceiveRemoteCancel, false);
                break;
            }
            if (!over && phase_ == Phase::kAwaitData) parser_.ClearGarbage();
            if (!over && parser_.GarbageCount() > kGarbageLimit) {
                parser_.ClearGarbage();
                over = OnError();
            }
            if (over) return result_;
        }
        const uint64_t now = clock_.NowMs();
        if (now - lastReport_ >= uint64_t(options_.sliceMs) || n == 0) {
            if (AskMonitor()) return result_;
        }
        if (now - lastGood_ >= uint64_t(options_.quietTimeoutMs)) {
            lastGood_ = now;
            if (OnQuiet()) return result_;
        }
    }
}

bool Receiver::AskMonitor() {
    lastReport_ = clock_.NowMs();
    if (!monitor_) return false;
    const int progress = monitor_->Progress(name_.c_str(), fileNumber_, length_, offset_);
    if (progress != 0) return End(progress, true);
    if (monitor_->StopQuery() == kReceiveUserAbort) return End(kReceiveUserAbort, true);
    return false;
}

bool Receiver::OnError() {
    if (++errors_ > options_.errorLimit) return End(kReceiveTooManyErrors, true);
    switch (phase_) {
    case Phase::kAwaitData:
    case Phase::kInData:
        SendPosition();
        break;
    case Phase::kAwaitFileInfo:
    case Phase::kAwaitSInitData:
        // The sender repeats its frame on a ZNAK.
        SendHex(Header::WithPosition(zm::kNak, 0));
        phase_ = fileOpen_ ? Phase::kAwaitData : Phase::kAwaitFile;
        parser_.HuntHeader();
        break;
    case Phase::kAwaitFile:
        SendHex(last_);
        break;
    }
    return false;
}

bool Receiver::OnQuiet() {
    if (++errors_ > options_.errorLimit) return End(kReceiveTooManyErrors, true);
    if (phase_ == Phase::kInData || phase_ == Phase::kAwaitData) {
        SendPosition();
    } else {
        phase_ = fileOpen_ ? Phase::kAwaitData : Phase::kAwaitFile;
        parser_.HuntHeader();
        SendHex(last_);
    }
    return false;
}

bool Receiver::OnHeader(const Header& h) {
    switch (h.type) {
    case zm::kRqInit:
        if (!fileOpen_) SendReceiverInit();
        return false;
    case zm::kSInit:
        phase_ = Phase::kAwaitSInitData;
        parser_.ExpectSubpacket();
        return false;
    case zm::kFile:
        resumeAsked_ = h.F0() == zm::kConvResume;
        phase_ = Phase::kAwaitFileInfo;
        parser_.ExpectSubpacket();
        return false;
    case zm::kData:
        if (!fileOpen_) {
            SendHex(last_);
            return false;
        }
        if (h.Position() != offset_) {
            if (phase_ == Phase::kAwaitData && clock_.NowMs() - lastPosition_ < kRepositionGraceMs) return false;
            if (++errors_ > options_.errorLimit) return End(kReceiveTooManyErrors, true);
            SendPosition();
            return false;
        }
        phase_ = Phase::kInData;
        parser_.ExpectSubpacket();
        return false;
    case zm::kEof:
        // An end at another place may have left before our last ZRPOS: the
        // sender repeats it after that position's data.
        // With no file open, our ZRINIT after the last file was lost: the
        // sender repeats its ZEOF until it hears one.
        if (!fileOpen_) {
            if (phase_ == Phase::kAwaitFile) SendReceiverInit();
            return false;
        }
        if (h.Position() != offset_) return false;
        {
            // A file whose end differs from the length its sender announced
            // did not arrive whole, however the session ends.
            const bool whole = !lengthKnown_ || offset_ == length_;
            sink_.Close(whole);
            if (!whole) shortFile_ = true;
        }
        fileOpen_ = false;
        errors_ = 0;
        if (AskMonitor()) return true;
        phase_ = Phase::kAwaitFile;
        SendReceiverInit();
        return false;
    case zm::kFin: {
        SendHex(Header::WithPosition(zm::kFin, 0));
        uint8_t oo[2];
        line_.Read(oo, 2, kOverAndOutMs);
        if (fileOpen_ || shortFile_) return End(kReceiveIncomplete, false);
        return End(kReceiveOk, false);
    }
    case zm::kNak:
        SendHex(last_);
        return false;
    case zm::kChallenge: {
        Header answer = h;
        answer.type = zm::kAck;
        SendHex(answer);
        return false;
    }
    case zm::kFreeCnt:
        SendHex(Header::WithPosition(zm::kAck, kFreeSpaceAnswer));
        return false;
    case zm::kCommand:
        return End(kReceiveRefused, true);
    case zm::kAbort:
    case zm::kFErr:
    case zm::kCanFrame:
        return End(kReceiveRemoteCancel, false);
    default:
        return false;
    }
}

bool Receiver::OnData() {
    switch (phase_) {
    case Phase::kAwaitSInitData:
        // The attention string is not used: the line is full duplex.
        SendHex(Header::WithPosition(zm::kAck, 1));
        phase_ = fileOpen_ ? Phase::kAwaitData : Phase::kAwaitFile;
        return false;
    case Phase::kAwaitFileInfo:
        errors_ = 0;
        return StartFile();
    case Phase::kInData: {
        const uint8_t end = parser_.FrameEnd();
        const size_t n = parser_.DataSize();
        if (n > 0 && !sink_.Write(parser_.Data(), n)) return End(kReceiveWriteFailed, true);
        offset_ += uint32_t(n);
        errors_ = 0;
        if (AskMonitor()) return true;
        if (end == zm::kCrcW || end == zm::kCrcQ) SendHex(Header::WithPosition(zm::kAck, offset_));
        if (end == zm::kCrcG || end == zm::kCrcQ) {
            parser_.ExpectSubpacket();
        } else {
            phase_ = Phase::kAwaitData;
        }
        return false;
    }
    default:
        return false;
    }
}

bool Receiver::StartFile() {
    const uint8_t* data = parser_.Data();
    const size_t size = parser_.DataSize();
    const void* nul = std::memchr(data, 0, size);
    const size_t nameLength = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
    IncomingFile file;
    file.name.assign(reinterpret_cast<const char*>(data), nameLength > kMaxWireName ? kMaxWireName : nameLength);
    if (nul) {
        const uint8_t* p = static_cast<const uint8_t*>(nul) + 1;
        const uint8_t* end = data + size;
        const void* nul2 = std::memchr(p, 0, size_t(end - p));
        if (nul2) end = static_cast<const uint8_t*>(nul2);
        file.lengthKnown = ParseNumber(p, end, 10, file.length);
        if (file.lengthKnown) ParseNumber(p, end, 8, file.modifiedTime);
    }
    file.resumeAsked = resumeAsked_;

    // The same file again: our ZRPOS was lost, so repeat it.
    if (fileOpen_ && file.name == name_) {
        SendPosition();
        return false;
    }
    if (fileOpen_) {
        sink_.Close(false);
        fileOpen_ = false;
    }
    file.fileNumber = ++fileNumber_;
    uint32_t start = 0;
    const int opened = sink_.Open(file, &start);
    if (opened == FileSink::kSkip) {
        SendHex(Header::WithPosition(zm::kSkip, 0));
        phase_ = Phase::kAwaitFile;
        return false;
    }
    if (opened != FileSink::kAccept) return End(opened, true);
    fileOpen_ = true;
    name_ = file.name;
    lengthKnown_ = file.lengthKnown;
    length_ = file.lengthKnown ? file.length : 0;
    offset_ = start;
    if (AskMonitor()) return true;
    SendPosition();
    return false;
}

}  // namespace

int ReceiveFiles(ByteChannel& line, Clock& clock, FileSink& sink, TransferMonitor* monitor,
                 const ReceiveOptions& options) {
    std::unique_ptr<Receiver> receiver(new (std::nothrow) Receiver(line, clock, sink, monitor, options));
    if (!receiver) return kReceiveNoMemory;
    return receiver->Run();
}

}  // namespace commlib
