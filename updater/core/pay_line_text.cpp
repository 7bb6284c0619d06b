/*
 * Holds the text rules of the pay line: choosing the login name, building and displaying the dial
 * string, spotting the login prompt, and storing a phone number as letters. Encoding and decoding
 * share one position mask and one checksum, so a change to either makes numbers already stored
 * unreadable.
 */
#include "pay_line_text.h"

#include <cstring>

#include "hayes_modem.h"

namespace updater {

namespace {

constexpr char kLetterBase = 'A';
constexpr int kLetterRange = 16;          // 'A'..'P' carry four bits each
constexpr uint8_t kMaskStart = 0x5A;
constexpr uint8_t kMaskStep = 0x1D;
constexpr uint8_t kCheckStart = 0xC3;
constexpr size_t kDialHidden = 4;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Wraps modulo 256: position 0 gives 0x5A, position 6 gives 0x08.
uint8_t Mask(size_t position) { return uint8_t(kMaskStart + kMaskStep * position); }

// High half first: '1' masked at position 0 is 0x6B, written as "GL".
void PutByte(std::string& out, uint8_t v) {
    out += char(kLetterBase + (v >> 4));
    out += char(kLetterBase + (v & 0x0F));
}

bool GetByte(const char* p, uint8_t& v) {
    const int high = p[0] - kLetterBase, low = p[1] - kLetterBase;
    if (high < 0 || high >= kLetterRange || low < 0 || low >= kLetterRange) return false;
    v = uint8_t((high << 4) | low);
    return true;
}

// The rotation makes the sum depend on the order of the letters, not just on which ones occur.
uint8_t Check(const char* letters, size_t n) {
    uint8_t sum = kCheckStart;
    for (size_t i = 0; i < n; ++i) sum = uint8_t(((sum << 1) | (sum >> 7)) ^ uint8_t(letters[i]));
    return sum;
}

}  // namespace

std::string PickLoginName(int argc, const char* const* argv) {
    std::string name = "drvk0\r";
    // The last matching switch wins; case is ignored, but the length must be exact.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        if (std::strlen(a) != 6) continue;
        std::string lower;
        for (const char* p = a; *p; ++p) lower += Lower(*p);
        if (lower == "/zorv1") name = "zorv1\r";
        if (lower == "/zorv3") name = "zorv3\r";
    }
    return name;
}

std::string BuildDialString(const char* preDial, const char* number) {
    return commlib::DialDigits(preDial) + commlib::DialDigits(number);
}

std::string DialingText(const std::string& dialString) {
    // "19005550199" shows as "1900555xxxx"; four digits or fewer show only the x's.
    const size_t keep = dialString.size() > kDialHidden ? dialString.size() - kDialHidden : 0;
    return "Dialing (" + dialString.substr(0, keep) + "xxxx)...";
}

bool PromptWatch::Feed(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Other characters are skipped without clearing the window, so blanks or line breaks inside
    // the prompt do not prevent a match.
    if (!((u >= 65 && u <= 122) || u == ':')) return false;
    if (count_ == kWindow) {
        std::memmove(window_, window_ + 1, kWindow - 1);
        --count_;
    }
    window_[count_++] = c;
    if (count_ < kWindow) return false;
    static constexpr char kPrompt[] = "login:";
    for (size_t i = 0; i < kWindow; ++i)
        if (Lower(window_[i]) != kPrompt[i]) return false;
    return true;
}

std::string EncodeStoredNumber(const std::string& number) {
    // The empty result is one that decoding rejects, whereas an empty number encodes to its check
    // letters alone, "MD".
    if (number.size() > kMaxStoredNumber) return std::string();
    std::string out;
    for (size_t i = 0; i < number.size(); ++i) PutByte(out, uint8_t(uint8_t(number[i]) ^ Mask(i)));
    PutByte(out, Check(out.data(), out.size()));
    return out;
}

bool DecodeStoredNumber(const char* stored, std::string& number) {
    number.clear();
    if (!stored) return false;
    const size_t n = std::strlen(stored);
    if (n < 2 || n % 2 != 0 || n > 2 * (kMaxStoredNumber + 1)) return false;
    uint8_t check = 0;
    // The last two letters carry the check of all letters before them, so it is tested before
    // anything is unmasked.
    if (!GetByte(stored + n - 2, check) || check != Check(stored, n - 2)) return false;
    std::string out;
    for (size_t i = 0; i + 2 < n; i += 2) {
        uint8_t v = 0;
        if (!GetByte(stored + i, v)) return false;
        out += char(v ^ Mask(i / 2));
    }
    // Assigned only after every pair has decoded; on failure the caller's string stays empty.
    number = out;
    return true;
}

}  // namespace updater
