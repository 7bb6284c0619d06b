// Texts and values of the updater's main dialog.
#pragma once

#include <cstdint>
#include <string>

namespace updater {

// The first program argument as a 16-bit decimal number; 0 when there is
// none or it is not a number (digits only, an optional leading '+').
uint16_t ParseAge(int argc, const char* const* argv);

// True when the text, upper-cased, contains "TALBREK".
bool IsEditionText(const char* text);

// " %2u.%02u " of the word less 100 x the version offset (a result below
// zero shows as 0.00).
std::string VersionText(uint16_t word, int versionOffset);

// "%.2d.%.2d" of the word less 100 x the version offset (at least 0).
std::string ReleaseText(uint16_t word, int versionOffset);

// Whom the user calls for help: "zOrV Support at " and the installation's
// support number ("AV.INI" [Updater] SupportNumber), or "zOrV Support" alone
// when the installation names none.
std::string SupportContact(const std::string& supportNumber);

// The text with every "%s" replaced by `value` (resource texts are filled
// this way, never through printf).
std::string FillText(const std::string& text, const std::string& value);

}  // namespace updater
