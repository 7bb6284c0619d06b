/*
 * Pages through a name source that has one current position: First places it, and Next and Prev
 * step from it. A move rebuilds or shifts page_ from the names read there, picks a line with
 * Select and ends in Settle, which puts the source back on the selected name and tells the
 * listener. Collecting a page leaves the source elsewhere, so the single-line steps depend on
 * Settle having run last.
 */
#include "virus_pager.h"

namespace av::desk {

VirusPager::VirusPager(VirusNameSource& source, VirusPagerListener& listener)
    : source_(source), listener_(listener) {}

// At least one line is kept, so the counts of visible_ - 1 used below cannot go negative.
void VirusPager::SetVisibleLines(int lines) { visible_ = lines < 1 ? 1 : lines; }

std::string VirusPager::SelectedName() const {
    return selected_ >= 0 && selected_ < int(page_.size()) ? page_[size_t(selected_)] : std::string();
}

bool VirusPager::TakeNext(std::string& name) {
    const char* n = source_.Next();
    if (!n) {
        // Raised only by a step that fails; a successful step either way clears both flags.
        atEnd_ = true;
        return false;
    }
    name = n;
    atStart_ = atEnd_ = false;
    return true;
}

bool VirusPager::TakePrev(std::string& name) {
    const char* n = source_.Prev();
    if (!n) {
        atStart_ = true;
        return false;
    }
    name = n;
    atStart_ = atEnd_ = false;
    return true;
}

// The result is shorter than count when the source runs out, and callers compare its size to
// notice the end. The count is tested first, so no extra name is consumed.
std::vector<std::string> VirusPager::CollectNext(int count) {
    std::vector<std::string> names;
    std::string name;
    while (int(names.size()) < count && TakeNext(name)) names.push_back(name);
    return names;
}

std::vector<std::string> VirusPager::CollectPrev(int count) {
    std::vector<std::string> names;
    std::string name;
    while (int(names.size()) < count && TakePrev(name)) names.push_back(name);
    return names;
}

// The source must already stand on name, because the other lines are read from its current
// position.
void VirusPager::MakePageFrom(const std::string& name) {
    page_.assign(1, name);
    for (std::string& n : CollectNext(visible_ - 1)) page_.push_back(std::move(n));
}

void VirusPager::MakeFirstPage() {
    uint16_t index = 0;
    const char* first = source_.First("", &index);
    if (!first) {
        page_.clear();
        return;
    }
    MakePageFrom(first);
}

void VirusPager::MakeLastPage() {
    uint16_t index = 0;
    const char* last = source_.First(kLastNameProbe, &index);
    if (!last) {
        page_.clear();
        return;
    }
    const std::string lastName = last;
    std::vector<std::string> before = CollectPrev(visible_ - 1);
    // CollectPrev returns the nearest name first, so the order is reversed. With five visible
    // lines, four earlier names come before the last one.
    page_.assign(before.rbegin(), before.rend());
    page_.push_back(lastName);
}

// Clamps the line into the page, so callers may pass a line beyond a short page.
void VirusPager::Select(int line) {
    if (page_.empty()) {
        selected_ = -1;
        return;
    }
    if (line < 0) line = 0;
    if (line >= int(page_.size())) line = int(page_.size()) - 1;
    selected_ = line;
}

int VirusPager::LineOf(const std::string& name) const {
    for (size_t i = 0; i < page_.size(); ++i) {
        if (page_[i] == name) return int(i);
    }
    return -1;
}

void VirusPager::Settle() {
    atStart_ = atEnd_ = false;
    if (selected_ < 0) return;
    const std::string name = page_[size_t(selected_)];
    uint16_t index = 0;
    // LineUp and LineDown step from here; without this they would go on from wherever the page
    // filling stopped.
    source_.First(name.c_str(), &index);
    listener_.CurrentVirusChanged(name);
}

void VirusPager::Refill() {
    if (firstFill_ || page_.empty()) {
        firstFill_ = false;
        MakeFirstPage();
    } else {
        // Later fills keep the top name and read the lines after it anew, so a changed line count
        // does not move the start of the page.
        const std::string first = page_.front();
        uint16_t index = 0;
        source_.First(first.c_str(), &index);
        MakePageFrom(first);
    }
    Select(0);
    Settle();
}

void VirusPager::GoHome() {
    MakeFirstPage();
    Select(0);
    Settle();
}

void VirusPager::GoEnd() {
    MakeLastPage();
    Select(int(page_.size()) - 1);
    Settle();
}

void VirusPager::LineDown() {
    if (selected_ < 0) return;
    std::string name;
    // At the last name this returns before Settle, which would clear the end flag just set.
    if (!TakeNext(name)) return;
    if (selected_ == int(page_.size()) - 1) {
        page_.push_back(name);
        // A full page scrolls by dropping its top name, while a page shorter than visible_ grows.
        if (int(page_.size()) > visible_) page_.erase(page_.begin());
        Select(int(page_.size()) - 1);
    } else {
        Select(selected_ + 1);
    }
    Settle();
}

void VirusPager::LineUp() {
    if (selected_ < 0) return;
    std::string name;
    if (!TakePrev(name)) return;
    if (selected_ == 0) {
        page_.insert(page_.begin(), name);
        if (int(page_.size()) > visible_) page_.pop_back();
        Select(0);
    } else {
        Select(selected_ - 1);
    }
    Settle();
}

void VirusPager::ShowPreviousPage() {
    if (page_.empty()) return;
    uint16_t index = 0;
    source_.First(page_.front().c_str(), &index);
    std::vector<std::string> before = CollectPrev(visible_);
    // The source stood on the top name, so a full batch is exactly the page above it.
    if (int(before.size()) == visible_) {
        page_.assign(before.rbegin(), before.rend());
    } else {
        MakeFirstPage();  // near the start: the first page
    }
    Select(visible_ - 1);
    Settle();
}

void VirusPager::ShowNextPage() {
    if (page_.empty()) return;
    uint16_t index = 0;
    source_.First(page_.front().c_str(), &index);
    // The next page starts `visible_` names on and must be whole.
    std::vector<std::string> after = CollectNext(2 * visible_ - 1);
    // With five visible lines, nine names must follow the top one: the first four are the rest of
    // the current page and are skipped, the other five form the new page.
    if (int(after.size()) == 2 * visible_ - 1) {
        page_.assign(after.begin() + (visible_ - 1), after.end());
    } else {
        MakeLastPage();  // near the end: the last full page
    }
    Select(0);
    Settle();
}

void VirusPager::ThumbTo(int position, int count) {
    // With 100 names and 10 visible lines, positions from 92 up go to the end.
    if (count - visible_ + 1 < position) {
        GoEnd();
        return;
    }
    const char* name = source_.AtPosition(uint16_t(position < 0 ? 0 : position));
    if (name) SelectName(name);
}

void VirusPager::SelectName(const std::string& text) {
    uint16_t index = 0;
    const char* found = source_.First(text.c_str(), &index);
    if (!found) return;
    const std::string name = found;
    if (LineOf(name) < 0) {
        std::vector<std::string> after = CollectNext(visible_ - 1);
        // If fewer names follow, the found name lies within the last page, so LineOf below finds
        // it there.
        if (int(after.size()) == visible_ - 1) {
            page_.assign(1, name);
            for (std::string& n : after) page_.push_back(std::move(n));
        } else {
            MakeLastPage();
        }
    }
    Select(LineOf(name));
    Settle();
}

void VirusPager::SelectLine(int line) {
    // Tested here because Select would clamp a line below the last name onto that name.
    if (line < 0 || line >= int(page_.size())) return;
    SelectName(page_[size_t(line)]);
}

}  // namespace av::desk
