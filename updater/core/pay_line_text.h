// Small pieces of the pay-line road: the login name, the dial string and
// its status text, the login-prompt watch, and the stored form of the
// pay-line number in "AV.INI" [LINE900] Number.
#pragma once

#include <cstddef>
#include <string>

namespace updater {

// "drvk0\r"; the last program argument "/zorv1" or "/zorv3" (any case)
// selects "zorv1\r" or "zorv3\r".
std::string PickLoginName(int argc, const char* const* argv);

// The digits 0-9 of the prefix followed by those of the number.
std::string BuildDialString(const char* preDial, const char* number);

// "Dialing (" and the dial string with its last four characters replaced by
// "xxxx)..." (a dial string shorter than four is hidden whole).
std::string DialingText(const std::string& dialString);

// Watches received characters for the server's login prompt: characters
// with codes 65 to 122 and ':' enter a window of the last six; the prompt
// is there when the window reads "login:" in any case.
class PromptWatch {
public:
    static constexpr size_t kWindow = 6;
    // True once the window reads "login:".
    bool Feed(char c);

private:
    char window_[kWindow] = {};
    size_t count_ = 0;
};

// The stored form of a number: two letters 'A'..'P' per character (the
// character combined with a mask that depends on its position), then two
// letters of a check byte over the others. Numbers longer than
// kMaxStoredNumber characters are not stored (empty result).
inline constexpr size_t kMaxStoredNumber = 39;
std::string EncodeStoredNumber(const std::string& number);
// False (and `number` empty) for a text that is not a stored form whose
// check matches.
bool DecodeStoredNumber(const char* stored, std::string& number);

}  // namespace updater
