// Reading numbers out of texts the way the C library's atoi and the profile
// functions do, but without overflow: the value saturates far outside every
// range the scheduler accepts, so a huge number is refused by the range
// checks instead of wrapping round into a valid value.
#pragma once

#include <string>
#include <vector>

#include "environment.h"

namespace av::sched {

// Saturation bound of LeadingNumber.
inline constexpr long long kNumberLimit = 1000000000000LL;

// The leading decimal number of `text`: blanks, an optional sign, digits;
// 0 when there are no digits. Saturates at +-kNumberLimit.
long long LeadingNumber(const std::string& text);

// The value clamped into int (the in-memory fields are ints).
int ClampToInt(long long value);

// GetPrivateProfileInt: the leading number of the key's value; `defaultValue`
// when the key is missing or its value empty.
long long ReadProfileNumber(ProfileFiles& profiles, const char* file, const char* section, const char* key,
                            long long defaultValue);

// Splits at any of the separator characters as strtok does: runs of
// separators count as one and leading ones are skipped, so pieces are never
// empty. At most `maxPieces` pieces (0: no limit); the last piece ends at the
// next separator like the others.
std::vector<std::string> SplitPieces(const std::string& text, char separator, size_t maxPieces);

}  // namespace av::sched
