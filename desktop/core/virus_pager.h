// The page logic of the virus list: which names the list box shows and which
// line is selected, fetched from the engine's virus-name list as the user
// moves, never the whole list at once.
//
// The engine's list is stateful: it stands on one name and steps from there.
// VirusNameSource is that list on the list box's own engine handle (the
// window layer binds it to _DllAvFindFirstVirusName and its neighbours;
// tests use a vector). VirusPager keeps the page (the names shown, first to
// last), the selected line and the at-start and at-end flags, and after
// every operation leaves the source standing on the selected name, so the
// next step and the description the host then asks for are that virus's.
//
// Each operation that moves the selection reports the selected name to its
// listener (the list dialog's SetCurrentVirus) once the source stands on it.
// A page is always a run of consecutive names: it holds the visible number
// of lines unless the list has fewer names, and a page near the end of the
// list is the last full page. One user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace av::desk {

class VirusNameSource {
public:
    virtual ~VirusNameSource() = default;
    // Positions the list at the first name at or after `name` (the empty
    // name: the first name; a name beyond every name: the last); the name,
    // or null when the list cannot be searched. `index` receives the
    // position. The text stays valid until the next call.
    virtual const char* First(const char* name, uint16_t* index) = 0;
    // The next and the previous name; null at either end (the list stays).
    virtual const char* Next() = 0;
    virtual const char* Prev() = 0;
    // The name at a list position (a position past the end: the last name).
    virtual const char* AtPosition(uint16_t position) = 0;
};

class VirusPagerListener {
public:
    virtual ~VirusPagerListener() = default;
    // The selection is now on `name` and the source stands on it.
    virtual void CurrentVirusChanged(const std::string& name) = 0;
};

// The name at or after which the engine's search always finds the last name.
inline constexpr const char* kLastNameProbe = "ZZZZZZZZZZZZZZ";

class VirusPager {
public:
    VirusPager(VirusNameSource& source, VirusPagerListener& listener);

    // Lines the list box shows (its height over the item height); at least 1.
    void SetVisibleLines(int lines);
    int VisibleLines() const { return visible_; }

    const std::vector<std::string>& Page() const { return page_; }
    // The selected line (-1: none).
    int Selected() const { return selected_; }
    std::string SelectedName() const;
    // Whether the last step back (forward) found no name: the selection is
    // on the first (last) name. Cleared whenever the selection moves.
    bool AtStart() const { return atStart_; }
    bool AtEnd() const { return atEnd_; }

    // The list box was sized: the first time the page starts at the first
    // name; later it is refilled from its first name.
    void Refill();
    void GoHome();
    void GoEnd();
    void LineDown();
    void LineUp();
    void ShowPreviousPage();
    void ShowNextPage();
    // The scroll bar's thumb at `position` of a list of `count` names.
    void ThumbTo(int position, int count);
    // The first name at or after `text` becomes selected: on the top line of
    // a new page, or, when fewer than a page of names follow it, on the last
    // full page.
    void SelectName(const std::string& text);
    // The name on a line was clicked.
    void SelectLine(int line);

private:
    // One step of the source; false at either end (and the at-end or
    // at-start flag is set).
    bool TakeNext(std::string& name);
    bool TakePrev(std::string& name);
    // Up to `count` names after (before) the source's name, nearest first.
    std::vector<std::string> CollectNext(int count);
    std::vector<std::string> CollectPrev(int count);
    // The page of the first names, of the last names.
    void MakeFirstPage();
    void MakeLastPage();
    // The page that starts at `name` (the source stands on it).
    void MakePageFrom(const std::string& name);
    void Select(int line);
    int LineOf(const std::string& name) const;
    // The source stands on the selected name, both flags are clear, and the
    // listener hears of the name.
    void Settle();

    VirusNameSource& source_;
    VirusPagerListener& listener_;
    std::vector<std::string> page_;
    int visible_ = 1;
    int selected_ = -1;
    bool atStart_ = true;
    bool atEnd_ = false;
    bool firstFill_ = true;
};

}  // namespace av::desk
