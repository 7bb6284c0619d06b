#include "stop_list.h"

#include <algorithm>

namespace av::stop {

bool TitleMatches(const std::string& title) {
    std::string upper = title.substr(0, kTitleMax);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (upper.find(kSkipWord) != std::string::npos) return false;
    for (const char* word : kTitleWords)
        if (upper.find(word) != std::string::npos) return true;
    return false;
}

void ProcessList::Add(uint32_t id) {
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
}

}  // namespace av::stop
