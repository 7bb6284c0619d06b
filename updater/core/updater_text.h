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

}  // namespace updater
