// The ZMODEM receive of the pay-line road: the files land in the program
// directory, and only under the two names the road expects.
//
// The last part of the sender's names (after any '/' or '\') is compared
// without case with "VIRSIG.DW_" and "SCANENG.DW_", and stored under those
// spellings in the program directory; every other file is
// refused (ZSKIP), so nothing from the line lands elsewhere or under
// another name. A file larger than kMaxDownloadSize is refused. The line
// settings of the road: error limit 256.
#pragma once

#include <string>

#include "byte_channel.h"
#include "line900_road.h"

namespace updater {

inline constexpr int kPayLineErrorLimit = 256;
inline constexpr uint32_t kMaxDownloadSize = 64u << 20;

// The stored name for a name from the line, or false to refuse the file.
bool PayLineStoredName(const std::string& wireName, std::string& storedName);

// A ReceiveStep over `line` into `programDirectory` (with its trailing
// separator). The line and the clock must outlive the step.
ReceiveStep MakePayLineReceive(commlib::ByteChannel& line, commlib::Clock& clock, const std::string& programDirectory);

}  // namespace updater
