/*
 * Builds the About box's version text and reorders dates by cutting fixed positions out of a
 * 10-character text. Each conversion goes through day/month/year, so a new order needs one step in
 * and one step out.
 */
#include "about_texts.h"

#include <cstdio>

#include "options_record.h"

namespace av::desk {

namespace {

constexpr int kProgramMajor = 22;
constexpr int kProgramMinor = 16;
constexpr size_t kDateLength = 10;

bool KnownOrder(int order) { return order == kDateYmd || order == kDateDmy || order == kDateMdy; }

}  // namespace

std::string ProgramVersionText(int versionOffset) {
    char text[32];
    std::snprintf(text, sizeof text, "%2d.%02d", kProgramMajor - versionOffset, kProgramMinor);
    return text;
}

int DateOrderOfIDate(int iDate) {
    switch (iDate) {
    case 0: return kDateMdy;
    case 1: return kDateDmy;
    case 2: return kDateYmd;
    default: return 0;
    }
}

std::string ConvertDateOrder(const std::string& date, int from, int to) {
    // The length check keeps the substr calls below in range; the characters themselves are not
    // examined.
    if (from == to || !KnownOrder(from) || !KnownOrder(to) || date.size() != kDateLength) return date;
    // First to day/month/year ...
    std::string dmy = date;
    // "1998/12/01" gives "01" + "/" + "12/" + "1998".
    if (from == kDateYmd) dmy = date.substr(8, 2) + "/" + date.substr(5, 3) + date.substr(0, 4);
    // "12/01/1998" gives "01/" + "12/" + "1998"; the same exchange turns it back.
    if (from == kDateMdy) dmy = date.substr(3, 3) + date.substr(0, 3) + date.substr(6, 4);
    // ... then to the target.
    if (to == kDateYmd) return dmy.substr(6, 4) + "/" + dmy.substr(3, 3) + dmy.substr(0, 2);
    if (to == kDateMdy) return dmy.substr(3, 3) + dmy.substr(0, 3) + dmy.substr(6, 4);
    return dmy;
}

bool IsAboutTextShown(const std::string& text) { return text.empty() || text[0] != 'X'; }

}  // namespace av::desk
