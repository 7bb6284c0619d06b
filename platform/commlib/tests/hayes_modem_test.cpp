/*
 * Runs HayesModem on a ScriptedModemLine, which serves both as its channel and as its pauser, with
 * a ScriptClock for the time. Commands and pauses go into one string, so a single comparison
 * checks what was sent and in which order. Time passes only when a read finds nothing or a pause
 * is asked for, so no test really waits.
 */
#include "hayes_modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_line.h"

namespace {

using commlib_test::ScriptClock;

// A modem on a scripted line: records what is written (with the pauses in
// between as '|') and answers each command ending in CR with `answer`.
class ScriptedModemLine : public commlib::ByteChannel, public commlib::Pauser {
public:
    explicit ScriptedModemLine(ScriptClock& clock) : clock_(clock) {}
    std::string written;
    std::string answer = "\r\nOK\r\n";
    int reads = 0;

    int Read(uint8_t* buffer, int size, int timeoutMs) override {
        ++reads;
        if (pending_.empty()) {
            // An empty line uses up the whole time-out at once. A wait that is measured by this
            // clock could not end if the time stood still here.
            clock_.now += uint64_t(timeoutMs);
            return 0;
        }
        int n = 0;
        while (n < size && !pending_.empty()) {
            buffer[n++] = uint8_t(pending_.front());
            pending_.erase(0, 1);
        }
        return n;
    }
    bool Write(const uint8_t* data, int size) override {
        written.append(reinterpret_cast<const char*>(data), size_t(size));
        // Only a write whose last byte is CR queues an answer, so the "+++" of the hang-up gets
        // none.
        if (size > 0 && data[size - 1] == '\r') pending_ += answer;
        return true;
    }
    void Pause(int milliseconds) override {
        if (milliseconds > 0) written += '|';
        clock_.now += uint64_t(milliseconds);
    }

private:
    ScriptClock& clock_;
    std::string pending_;
};

TEST(HayesModem, ProfileCommands) {
    ScriptClock clock;
    ScriptedModemLine line(clock);
    commlib::HayesModem modem(line, clock, line, 500);
    modem.Reset();
    modem.ExpectReply("OK", 1000);
    modem.Initialise();
    modem.HangUp();
    EXPECT_TRUE(modem.Dial("9,1-900-555-0199"));
    // Each "~" of the hang-up is a pause of its own.
    EXPECT_EQ(line.written, "ATZ\rATX1 V1 S0=0\r|||+++|||ATH0\rATDT919005550199\r");
    EXPECT_NE(modem.LastAnswer().find("OK"), std::string::npos);
}

TEST(HayesModem, DialSendsDigitsOnly) {
    ScriptClock clock;
    ScriptedModemLine line(clock);
    commlib::HayesModem modem(line, clock, line, 500);
    // A dial string from configuration never adds a command of its own.
    EXPECT_TRUE(modem.Dial("12;ATH\r+++34"));
    // The semicolon, the letters, the CR and the plus signs fall away, which leaves 12 and 34 as
    // one number in one command.
    EXPECT_EQ(line.written, "ATDT1234\r");
    // Emptied so that the last check on it sees only what the two refused calls write, which must
    // be nothing.
    line.written.clear();
    EXPECT_FALSE(modem.Dial("no digits"));
    // One digit over the limit is refused as a whole, not cut to length and dialled.
    EXPECT_FALSE(modem.Dial(std::string(commlib::HayesModem::kMaxDialDigits + 1, '5').c_str()));
    EXPECT_EQ(line.written, "");
    EXPECT_EQ(commlib::DialDigits("9, (555) 01-99"), "955501" "99");
    EXPECT_EQ(commlib::DialDigits(nullptr), "");
}

TEST(HayesModem, SilentModemWaitsTheReplyTimeOnly) {
    ScriptClock clock;
    ScriptedModemLine line(clock);
    line.answer.clear();
    commlib::HayesModem modem(line, clock, line, 500);
    modem.ExpectReply("OK", 1000);
    const uint64_t start = clock.now;
    modem.Reset();
    EXPECT_GE(clock.now - start, 1000u);
    EXPECT_LT(clock.now - start, 1200u);
}

}  // namespace
