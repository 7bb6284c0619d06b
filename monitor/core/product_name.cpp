/*
 * Builds the monitor's name texts by plain byte operations: the name is converted in the caller's
 * buffer, while title and tip are new strings cut to fixed limits.
 */
#include "product_name.h"

#include <algorithm>
#include <cstring>

#include "hebrew.h"

namespace mon {

namespace {

constexpr unsigned char kFirstHighByte = 0x80;
constexpr int kPlatformOtherNt = 2;  // Windows NT 5 and later
constexpr int kPlatformNt40 = 4;
constexpr int kPlatformWin9x = 5;

}  // namespace

void ConvertProductName(char* name) {
    // Without the cast, a signed char of 0x80 would be negative and Hebrew names would return
    // here.
    if (!name || static_cast<unsigned char>(name[0]) < kFirstHighByte) return;
    const size_t n = av::DosHebrewToWindows(name);
    std::reverse(name, name + n);
}

std::string BuildWindowTitle(const char* productName, const char* suffix) {
    std::string title = productName ? productName : "";
    if (suffix) title += suffix;
    if (title.size() > kTitleMax) title.resize(kTitleMax);
    return title;
}

std::string BuildTrayTip(const std::string& title, const char* status) {
    std::string tail = status ? status : "";
    if (tail.size() > kTipMax) tail.resize(kTipMax);
    std::string head = title;
    // The tail is at most kTipMax by now, so the subtraction cannot wrap.
    if (head.size() + tail.size() > kTipMax) head.resize(kTipMax - tail.size());
    return head + tail;
}

bool PlatformHasTray(int platformCode) {
    return platformCode == kPlatformWin9x || platformCode == kPlatformNt40 || platformCode == kPlatformOtherNt;
}

}  // namespace mon
