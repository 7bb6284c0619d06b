#include "virus_pager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace av::desk {
namespace {

// The engine's name list over a sorted vector: it stands on one name.
class VectorSource : public VirusNameSource {
public:
    explicit VectorSource(std::vector<std::string> names) : names_(std::move(names)) {}
    const char* First(const char* name, uint16_t* index) override {
        if (names_.empty()) return nullptr;
        size_t i = 0;
        while (i < names_.size() && names_[i] < name) ++i;
        pos_ = i < names_.size() ? i : names_.size() - 1;
        *index = uint16_t(pos_);
        return names_[pos_].c_str();
    }
    const char* Next() override {
        if (names_.empty() || pos_ + 1 >= names_.size()) return nullptr;
        return names_[++pos_].c_str();
    }
    const char* Prev() override {
        if (names_.empty() || pos_ == 0) return nullptr;
        return names_[--pos_].c_str();
    }
    const char* AtPosition(uint16_t position) override {
        if (names_.empty()) return nullptr;
        pos_ = position < names_.size() ? position : names_.size() - 1;
        return names_[pos_].c_str();
    }
    std::string Current() const { return names_.empty() ? std::string() : names_[pos_]; }

private:
    std::vector<std::string> names_;
    size_t pos_ = 0;
};

class Listener : public VirusPagerListener {
public:
    void CurrentVirusChanged(const std::string& name) override { current = name; }
    std::string current;
};

// Names N00 .. N(count-1).
std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "N%02d", i);
        names.push_back(text);
    }
    return names;
}

struct Fixture {
    explicit Fixture(int count, int lines = 5) : source(Names(count)), pager(source, listener) {
        pager.SetVisibleLines(lines);
        pager.Refill();
    }
    // The page's first name, the selected line and name; the source stands on
    // the selected name and the listener heard of it.
    void Expect(const char* first, int line, const char* selected, size_t pageSize = 5) {
        ASSERT_EQ(pager.Page().size(), pageSize);
        EXPECT_EQ(pager.Page().front(), first);
        EXPECT_EQ(pager.Selected(), line);
        EXPECT_EQ(pager.SelectedName(), selected);
        EXPECT_EQ(source.Current(), selected);
        EXPECT_EQ(listener.current, selected);
    }
    VectorSource source;
    Listener listener;
    VirusPager pager;
};

TEST(VirusPager, HomeEndAndPages) {
    Fixture f(23);
    f.Expect("N00", 0, "N00");
    f.pager.ShowNextPage();
    f.Expect("N05", 0, "N05");
    f.pager.ShowNextPage();
    f.pager.ShowNextPage();
    f.pager.ShowNextPage();
    f.Expect("N18", 0, "N18");  // the last full page
    f.pager.ShowNextPage();
    f.Expect("N18", 0, "N18");
    f.pager.ShowPreviousPage();
    f.Expect("N13", 4, "N17");
    f.pager.GoHome();
    f.pager.ShowNextPage();
    f.pager.ShowPreviousPage();
    f.Expect("N00", 4, "N04");  // near the start: the first page, its last line
    f.pager.ShowPreviousPage();
    f.Expect("N00", 4, "N04");
    f.pager.GoEnd();
    f.Expect("N18", 4, "N22");
    f.pager.GoHome();
    f.Expect("N00", 0, "N00");
    EXPECT_FALSE(f.pager.AtStart());
    EXPECT_FALSE(f.pager.AtEnd());
}

TEST(VirusPager, LinesScrollTheirPageAndStopAtTheEnds) {
    Fixture f(8);
    f.pager.LineUp();
    f.Expect("N00", 0, "N00");
    EXPECT_TRUE(f.pager.AtStart());
    for (int i = 0; i < 4; ++i) f.pager.LineDown();
    f.Expect("N00", 4, "N04");
    f.pager.LineDown();
    f.Expect("N01", 4, "N05");  // scrolled by one
    f.pager.LineDown();
    f.pager.LineDown();
    f.Expect("N03", 4, "N07");
    f.pager.LineDown();
    f.Expect("N03", 4, "N07");
    EXPECT_TRUE(f.pager.AtEnd());
    for (int i = 0; i < 4; ++i) f.pager.LineUp();
    f.Expect("N03", 0, "N03");
    f.pager.LineUp();
    f.Expect("N02", 0, "N02");
    EXPECT_FALSE(f.pager.AtStart());
}

TEST(VirusPager, SearchAndThumb) {
    Fixture f(23);
    f.pager.SelectName("N07");
    f.Expect("N07", 0, "N07");
    f.pager.SelectName("N09");  // on the page already: only the selection moves
    f.Expect("N07", 2, "N09");
    f.pager.SelectName("N10x");  // the first name at or after the text
    f.Expect("N07", 4, "N11");
    f.pager.SelectName("N12x");
    f.Expect("N13", 0, "N13");
    f.pager.SelectName("N20");  // fewer than a page follow: the last full page
    f.Expect("N18", 2, "N20");
    f.pager.SelectName("ZZZ");  // beyond every name: the last one
    f.Expect("N18", 4, "N22");
    f.pager.SelectLine(1);
    f.Expect("N18", 1, "N19");
    f.pager.SelectLine(7);  // no such line
    f.Expect("N18", 1, "N19");

    f.pager.ThumbTo(3, 23);
    f.Expect("N03", 0, "N03");
    f.pager.ThumbTo(19, 23);
    f.Expect("N18", 1, "N19");
    f.pager.ThumbTo(20, 23);  // beyond count - V + 1: the end
    f.Expect("N18", 4, "N22");
}

TEST(VirusPager, ShortEmptyListsAndResizing) {
    Fixture few(3);
    few.Expect("N00", 0, "N00", 3);
    few.pager.GoEnd();
    few.Expect("N00", 2, "N02", 3);
    few.pager.ShowNextPage();
    few.Expect("N00", 0, "N00", 3);
    few.pager.ShowPreviousPage();
    few.Expect("N00", 2, "N02", 3);

    Fixture none(0);
    EXPECT_TRUE(none.pager.Page().empty());
    EXPECT_EQ(none.pager.Selected(), -1);
    none.pager.GoEnd();
    none.pager.ShowNextPage();
    none.pager.ShowPreviousPage();
    none.pager.LineDown();
    none.pager.LineUp();
    none.pager.SelectName("A");
    none.pager.ThumbTo(5, 0);
    none.pager.Refill();
    EXPECT_TRUE(none.pager.Page().empty());
    EXPECT_TRUE(none.listener.current.empty());

    Fixture sized(23);
    sized.pager.ShowNextPage();
    sized.pager.SetVisibleLines(8);  // the window grew: refilled from its first name
    sized.pager.Refill();
    sized.Expect("N05", 0, "N05", 8);
    sized.pager.SetVisibleLines(0);  // never less than one line
    EXPECT_EQ(sized.pager.VisibleLines(), 1);
}

}  // namespace
}  // namespace av::desk
