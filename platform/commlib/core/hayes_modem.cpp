/*
 * Drives a modem by writing command text to the line and collecting what comes back until the
 * expected reply shows up or time runs out. Reset and Initialise go through Command, HangUp plays
 * a timed script of its own, and all three end in WaitForReply, which refills the answer text.
 * Dial only writes, so LastAnswer still holds the reply to an earlier command.
 */
#include "hayes_modem.h"

#include <cstring>

namespace commlib {

namespace {

constexpr int kReadSliceMs = 50;
constexpr size_t kMaxAnswer = 256;  // answer text kept while waiting
constexpr const char* kHangUpSequence = "~~~+++~~~ATH0";

}  // namespace

// A null text gives an empty result; "+1 (23)" gives "123".
std::string DialDigits(const char* text) {
    std::string digits;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    return digits;
}

HayesModem::HayesModem(ByteChannel& line, Clock& clock, Pauser& pauser, int replyWaitMs)
    : line_(line), clock_(clock), pauser_(pauser), replyWaitMs_(replyWaitMs) {}

void HayesModem::ExpectReply(const char* reply, int milliseconds) {
    reply_ = reply ? reply : "";
    replyWaitMs_ = milliseconds;
}

void HayesModem::SendText(const char* text) {
    line_.Write(reinterpret_cast<const uint8_t*>(text), int(std::strlen(text)));
}

void HayesModem::WaitForReply() {
    answer_.clear();
    const uint64_t start = clock_.NowMs();
    uint8_t buffer[64];
    while (clock_.NowMs() - start < uint64_t(replyWaitMs_)) {
        const int n = line_.Read(buffer, sizeof buffer, kReadSliceMs);
        // A lost line ends the wait early and is not reported to the caller.
        if (n < 0) return;
        for (int i = 0; i < n; ++i) {
            // Keeping the newest 128 characters bounds the text on a chatty line, yet a reply
            // split across two reads is still found.
            if (answer_.size() >= kMaxAnswer) answer_.erase(0, answer_.size() - kMaxAnswer / 2);
            answer_ += char(buffer[i]);
        }
        // An empty expected reply never matches, so the whole wait is used.
        if (!reply_.empty() && answer_.find(reply_) != std::string::npos) return;
        pauser_.Pause(0);
    }
}

void HayesModem::Command(const char* body) {
    std::string text = "AT";
    text += body;
    text += '\r';
    SendText(text.c_str());
    WaitForReply();
}

void HayesModem::Reset() { Command("Z"); }

void HayesModem::Initialise() { Command("X1 V1 S0=0"); }

void HayesModem::HangUp() {
    std::string run;
    // Text between pauses is gathered and sent in one write. The three marks on each side of "+++"
    // give 1500 ms of silence there, and the final zero flushes "ATH0".
    for (const char* p = kHangUpSequence;; ++p) {
        if (*p == '~' || *p == '\0') {
            if (!run.empty()) {
                SendText(run.c_str());
                run.clear();
            }
            if (*p == '\0') break;
            pauser_.Pause(kPauseMs);
        } else {
            run += *p;
        }
    }
    SendText("\r");
    WaitForReply();
}

bool HayesModem::Dial(const char* dialString) {
    const std::string digits = DialDigits(dialString);
    if (digits.empty() || digits.size() > kMaxDialDigits) return false;
    SendText(("ATDT" + digits + "\r").c_str());
    return true;
}

}  // namespace commlib
