/*
 * Parses the mask list of an options field into segments and decides whether a file name passes an
 * inclusion and an exclusion list. MaskList::Parse fills the list with upper-cased masks;
 * AnyMatches brings the name to the same case and tries mask after mask until one fits. For a
 * single mask, a recursive matcher walks segments and text positions together and notes each pair
 * that failed, so that no pair is worked out twice. AcceptsName sits on top and cuts a path down
 * to its name before it asks both lists.
 */
#include "masks.h"

#include <cstring>

namespace av::desk {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string UpperText(const char* text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

// Memory of (segment, position) pairs already shown not to match.
class Tried {
public:
    // Both sizes get one extra, because the matcher also asks about the segment index after the
    // last segment and the position at the end of the text.
    Tried(size_t segments, size_t positions)
        : positions_(positions + 1), seen_((segments + 1) * (positions + 1), 0) {}
    bool Failed(size_t seg, size_t pos) const { return seen_[seg * positions_ + pos] != 0; }
    void MarkFailed(size_t seg, size_t pos) { seen_[seg * positions_ + pos] = 1; }

private:
    size_t positions_;
    std::vector<uint8_t> seen_;
};

}  // namespace

// The result points into the caller's text and lives no longer than it. A path that ends in a
// separator gives an empty name.
const char* NamePart(const char* path) {
    if (!path) return "";
    const char* part = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
    }
    return part;
}

MaskList::Mask MaskList::ParseMask(std::string text) {
    static constexpr const char kStarDotStar[] = "*.*";
    const size_t tail = sizeof kStarDotStar - 1;
    if (text.size() >= tail && text.compare(text.size() - tail, tail, kStarDotStar) == 0) {
        text.resize(text.size() - 2);
    }
    for (char& c : text) c = Upper(c);

    Mask mask;
    size_t i = 0;
    // Each pass takes at least one character, so the loop ends. "*.OV?" gives two segments: {star,
    // 0, ".OV"} and {no star, 1, ""}.
    while (i < text.size()) {
        Segment seg;
        while (i < text.size() && text[i] == '*') {
            seg.star = true;
            ++i;
        }
        while (i < text.size() && text[i] == '?') {
            ++seg.questions;
            ++i;
        }
        while (i < text.size() && text[i] != '*' && text[i] != '?') seg.literal += text[i++];
        mask.push_back(std::move(seg));
    }
    return mask;
}

bool MaskList::Parse(const char* list, size_t size) {
    masks_.clear();
    if (!list || size == 0) return true;
    size_t pos = 0;
    while (pos < size) {
        const void* end = std::memchr(list + pos, 0, size - pos);
        if (!end) return false;  // a text runs past the field
        size_t len = static_cast<const char*>(end) - (list + pos);
        if (len == 0) return true;  // the closing empty text
        masks_.push_back(ParseMask(std::string(list + pos, len)));
        pos += len + 1;
    }
    // Reached when terminated texts fill the field to its last byte, as 'A', 0 does with size 2.
    return false;
}

bool MaskList::Matches(const Mask& mask, const std::string& text) {
    Tried tried(mask.size(), text.size());
    // Characters the segments from each one on need at the least: a place
    // with fewer left fails without trying.
    std::vector<size_t> least(mask.size() + 1, 0);
    for (size_t i = mask.size(); i-- > 0;) {
        size_t literal = mask[i].literal.size();
        // A final dot of the last literal is a rule, not a character.
        if (i + 1 == mask.size() && literal && mask[i].literal.back() == '.') --literal;
        least[i] = least[i + 1] + mask[i].questions + literal;
    }

    // Matches segments seg.. against text from pos; iterative over the
    // non-star segments, recursive only where a star leaves a choice.
    struct Matcher {
        const Mask& mask;
        const std::string& text;
        Tried& tried;
        const std::vector<size_t>& least;

        bool From(size_t seg, size_t pos) {
            // pos never passes the end of the text, so this subtraction cannot wrap.
            if (text.size() - pos < least[seg]) return false;
            if (tried.Failed(seg, pos)) return false;
            bool ok = Step(seg, pos);
            if (!ok) tried.MarkFailed(seg, pos);
            return ok;
        }

        bool Step(size_t seg, size_t pos) {
            if (seg == mask.size()) return pos == text.size();
            const Segment& s = mask[seg];
            const bool last = seg + 1 == mask.size();
            std::string literal = s.literal;
            if (last && !literal.empty() && literal.back() == '.') {
                if (text.find('.', pos) != std::string::npos) return false;
                literal.pop_back();
            }
            const size_t remain = text.size() - pos;
            if (!s.star) {
                if (remain < s.questions) return false;
                size_t at = pos + s.questions;
                if (text.compare(at, literal.size(), literal) != 0) return false;
                return From(seg + 1, at + literal.size());
            }
            if (literal.empty()) {
                // Only a last segment gets here: its mask ended after the star, or its literal was
                // the single dot removed above.
                if (s.questions == 0) return true;  // takes the rest
                if (last) return remain == s.questions;
                if (remain < s.questions) return false;
                for (size_t at = pos + s.questions; at <= text.size(); ++at) {
                    if (From(seg + 1, at)) return true;
                }
                return false;
            }
            if (remain < s.questions) return false;
            // "*.COM" on "A.COM.COM": the literal is first found at 1, which leaves ".COM" over
            // and fails; the search goes on from 2, finds it at 5 and ends exactly at 9.
            for (size_t from = pos + s.questions;;) {
                size_t at = text.find(literal, from);
                if (at == std::string::npos) return false;
                if (From(seg + 1, at + literal.size())) return true;
                from = at + 1;
            }
        }
    } matcher{mask, text, tried, least};
    return matcher.From(0, 0);
}

bool MaskList::AnyMatches(const char* text) const {
    if (masks_.empty()) return false;
    std::string upper = UpperText(text ? text : "");
    for (const Mask& m : masks_) {
        if (Matches(m, upper)) return true;
    }
    return false;
}

bool AcceptsName(const MaskList& inclusion, const MaskList& exclusion, const char* nameOrPath) {
    const char* name = NamePart(nameOrPath);
    // Exclusion has the last word: with "*.COM" included and "FORMAT.*" excluded, "FORMAT.COM"
    // passes this line and is refused by the next.
    if (!inclusion.empty() && !inclusion.AnyMatches(name)) return false;
    return !exclusion.AnyMatches(name);
}

}  // namespace av::desk
