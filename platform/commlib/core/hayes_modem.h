// A Hayes-compatible modem on a line: the "Hayes compatible" profile's
// commands, each "AT" + body + CR, and the wait for the modem's answer.
//
// Profile: reset "Z", initialisation "X1 V1 S0=0", tone dialling "DT" and
// the dial string, hang-up "~~~+++~~~ATH0" (each "~" a pause of 500 ms; the
// escape "+++" is sent bare, then "ATH0" and CR).
//
// After each command the modem waits up to the reply time for the expected
// answer (at first "OK" within the reply wait given at construction;
// ExpectReply changes both); what the modem says is otherwise dropped and
// its answer is not examined further: a modem that does not answer simply
// leaves the caller to find out later (no login prompt). Dialling does not
// wait: the caller reads the line itself after it.
//
// Only the digits 0-9 of a dial string ever reach the modem; everything
// else is dropped, so no text from configuration can add a command.
#pragma once

#include <cstdint>
#include <string>

#include "byte_channel.h"

namespace commlib {

// Pauses while keeping the program alive (a windowed program dispatches its
// messages meanwhile). A pause of 0 only lets waiting work run; the modem
// makes one between the reads of an answer.
class Pauser {
public:
    virtual ~Pauser() = default;
    virtual void Pause(int milliseconds) = 0;
};

class HayesModem {
public:
    static constexpr int kPauseMs = 500;   // one "~"
    static constexpr size_t kMaxDialDigits = 60;

    HayesModem(ByteChannel& line, Clock& clock, Pauser& pauser, int replyWaitMs);

    // The answer waited for after each command, and how long.
    void ExpectReply(const char* reply, int milliseconds);

    void Reset();       // "ATZ"
    void Initialise();  // "ATX1 V1 S0=0"
    void HangUp();      // "~~~+++~~~ATH0"
    // "ATDT" and the digits of `dialString` (at most kMaxDialDigits);
    // false when it holds no digit or too many, and nothing was sent.
    bool Dial(const char* dialString);

    // The last answer text read while waiting (for tests and diagnostics).
    const std::string& LastAnswer() const { return answer_; }

private:
    // Sends "AT" + body + CR and waits for the expected reply.
    void Command(const char* body);
    void WaitForReply();
    void SendText(const char* text);

    ByteChannel& line_;
    Clock& clock_;
    Pauser& pauser_;
    std::string reply_ = "OK";
    int replyWaitMs_;
    std::string answer_;
};

// The digits 0-9 of `text`, in order.
std::string DialDigits(const char* text);

}  // namespace commlib
