// File-name masks of the scan-target tree: the inclusion and exclusion lists
// of the scan options, parsed once and matched against file names.
//
// A list arrives as the options hold it: zero-terminated texts closed by an
// empty text, inside a field of known size. Before parsing, a mask that ends
// in "*.*" loses its last two characters ("*.*" becomes "*", "AB*.*" becomes
// "AB*"). Each mask is upper-cased and cut into segments, each {star flag
// (the segment began with one or more '*'), count of the '?' that follow,
// literal text up to the next '*' or '?'}.
//
// Matching, ignoring case, from left to right over the whole text:
//  - a segment without star needs its '?' count of characters, then its
//    literal at that place;
//  - a star segment lets any number of characters (at least its '?' count)
//    come before its literal, trying each later place of the literal in turn;
//    with an empty literal and no '?' it takes the rest of the text, with an
//    empty literal and '?' as the last segment exactly that many characters
//    must remain;
//  - a last segment whose literal ends in "." matches only when the rest of
//    the text holds no dot, and is then matched without that dot ("NAME."
//    accepts "NAME" and refuses "NAME.TXT");
//  - after the last segment nothing may remain.
// The matcher remembers what it tried, so a crafted mask full of stars costs
// at most segments x text length steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace av::desk {

class MaskList {
public:
    // Replaces the masks by those of `list` (`size` bytes). A null list or
    // size 0 gives an empty list. Returns false when the list is not closed
    // by its empty text inside `size` bytes; the masks read before the end
    // of the field are kept.
    bool Parse(const char* list, size_t size);
    void Clear() { masks_.clear(); }
    bool empty() const { return masks_.empty(); }
    size_t size() const { return masks_.size(); }

    // True when one of the masks matches the whole text.
    bool AnyMatches(const char* text) const;

private:
    struct Segment {
        bool star = false;
        uint32_t questions = 0;
        std::string literal;
    };
    using Mask = std::vector<Segment>;
    static Mask ParseMask(std::string text);
    static bool Matches(const Mask& mask, const std::string& upperText);

    std::vector<Mask> masks_;
};

// The part of a path after its last '\\', '/' or ':' (the whole text when
// it has none).
const char* NamePart(const char* path);

// True when `name` is accepted: the inclusion list is empty or one of its
// masks matches, and no exclusion mask matches. Only the name part of a path
// is matched, so a full path and the bare name give the same answer.
bool AcceptsName(const MaskList& inclusion, const MaskList& exclusion, const char* nameOrPath);

}  // namespace av::desk
