// The monitor's name texts: the product name of the installation as the
// monitor uses it, its window title and the tip of its notification-area
// icon.
#pragma once

#include <cstddef>
#include <string>

namespace mon {

// The window title until the product name is known.
inline constexpr const char* kInitialTitle = "Watchkeep for Windows 95/98";
// Longest window title and product name.
inline constexpr size_t kTitleMax = 79;
// Longest tip text: the icon record's tip field holds 63 bytes with the
// terminator.
inline constexpr size_t kTipMax = 62;

// In place. A product name whose first byte is above 0x7F is Hebrew text in
// DOS code page 862: its letters are converted to Windows-1255
// (DosHebrewToWindows) and its characters put in the opposite order, so a
// right-to-left name reads correctly in a left-to-right title. Other names
// stay as they are. Used for the title and for the registry key.
void ConvertProductName(char* name);

// The product name followed by `suffix` (string 102 " - Watchkeep"), cut to
// kTitleMax characters.
std::string BuildWindowTitle(const char* productName, const char* suffix);

// The title followed by the status text (":Enabled" or ":Disabled"); when
// both are longer than kTipMax the title is cut so that the status text
// stays whole at the end (a status text longer than kTipMax is cut itself).
std::string BuildTrayTip(const std::string& title, const char* status);

// Whether the platform (GetWindowsPlatform's code) has a notification area:
// Windows 95/98 (5), Windows NT 4.0 (4) and the later NT versions (2).
bool PlatformHasTray(int platformCode);

}  // namespace mon
