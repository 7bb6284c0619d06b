// Packing description texts and building / reading "VIRINFO.DAT".
#include <algorithm>

#include "descformat.h"
#include "descunpack.h"
#include "infomodel.h"

namespace infoc {

namespace {

using namespace av::descfmt;

// Packs texts into literal, repeat and copy items, and builds or reads the file that holds them
// behind a version and an index. PackText chooses the items while keeping the same history ring as
// the unpacker, so that a copy distance means the same bytes on both sides. BuildFile reserves the
// index first, appends the packed texts and fills in their entries, with offsets masked by
// description number. ReadFile undoes the mask and runs the decoder on each entry it can reach.
constexpr int kMinRun = 3;   // shorter repeats and copies cost more than literals
constexpr size_t kMaxPackedLength = 0xFFFF;
constexpr uint32_t kReadLimit = 1u << 20;  // longest text the reader unpacks

void PutU16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}

// The history ring as the unpacker keeps it.
struct Ring {
    // Starts as zeros, and copies may match these before the text has filled the ring, so the
    // unpacker has to start from the same state.
    uint8_t bytes[kHistorySize] = {};
    uint8_t write = 0;
    void Put(uint8_t b) { bytes[write++] = b; }
    // The cast wraps the index within the ring: with write at 5, distance 10 and k 0 give slot
    // 251.
    uint8_t Back(unsigned distance, unsigned k) const { return bytes[uint8_t(write - distance + k)]; }
};

}  // namespace

// Works greedily: at each position it takes the longest copy or run, or else one literal byte. An
// empty text gives just the two end bytes.
std::vector<uint8_t> PackText(const std::string& text) {
    std::vector<uint8_t> m(text.size());
    for (size_t i = 0; i < text.size(); ++i) m[i] = uint8_t(text[i]) ^ kTextMask;
    std::vector<uint8_t> out;
    std::vector<uint8_t> literal;
    Ring ring;
    // Has to run before a repeat or copy is written, or the waiting literals would land behind it.
    // With nothing waiting it writes nothing.
    auto flush = [&] {
        if (literal.empty()) return;
        out.push_back(uint8_t(literal.size()));
        out.insert(out.end(), literal.begin(), literal.end());
        literal.clear();
    };
    size_t i = 0;
    while (i < m.size()) {
        const size_t left = m.size() - i;
        size_t run = 1;
        while (run < left && run < kCountMask && m[i + run] == m[i]) ++run;
        // Copies never reach into their own bytes (length <= distance), so
        // what they read is exactly the ring before the item.
        size_t best = 0;
        unsigned bestDistance = 0;
        for (unsigned d = 1; d <= kHistorySize; ++d) {
            const size_t most = std::min<size_t>({kCountMask, d, left});
            size_t k = 0;
            while (k < most && ring.Back(d, unsigned(k)) == m[i + k]) ++k;
            if (k > best) {
                best = k;
                bestDistance = d;
            }
        }
        // A copy wins a tie with a run, as both take two bytes. In "abcabc" the second half
        // becomes a copy of length 3 from distance 3, two bytes instead of three.
        if (best >= size_t(kMinRun) && best >= run) {
            flush();
            out.push_back(uint8_t(kCopyBase | best));
            // The full ring size is written as 0, which is free because the search starts at
            // distance 1.
            out.push_back(uint8_t(bestDistance == kHistorySize ? 0 : bestDistance));
            for (size_t k = 0; k < best; ++k) ring.Put(m[i + k]);
            i += best;
        } else if (run >= size_t(kMinRun)) {
            flush();
            out.push_back(uint8_t(kRepeatBase | run));
            out.push_back(m[i]);
            for (size_t k = 0; k < run; ++k) ring.Put(m[i]);
            i += run;
        } else {
            literal.push_back(m[i]);
            ring.Put(m[i]);
            ++i;
            if (literal.size() == kMaxLiteral) flush();
        }
    }
    flush();
    out.push_back(kEndMarker);
    out.push_back(kEndConfirm);
    return out;
}

// Sets *out only on success.
bool BuildFile(const Descriptions& d, std::vector<uint8_t>* out, std::string* error) {
    const uint16_t last = d.texts.empty() ? 0 : d.texts.rbegin()->first;
    if (last > kMaxDescriptions) {
        *error = "description " + std::to_string(last) + " is beyond the last addressable one";
        return false;
    }
    // The map is sorted, so its last number sizes the index. Numbers without a text keep zeroed
    // entries, which the reader skips.
    std::vector<uint8_t> file(kIndexStart + size_t(last) * kEntrySize, 0);
    PutU16(file, 0, uint16_t(d.version ^ kVersionMask));
    std::vector<std::pair<std::string, uint32_t>> placed;  // texts already in the file
    for (const auto& [n, text] : d.texts) {
        if (n == 0) {
            *error = "description 0 does not exist";
            return false;
        }
        const std::vector<uint8_t> packed = PackText(text);
        if (packed.size() > kMaxPackedLength) {
            *error = "description " + std::to_string(n) + " packs into more than 65535 bytes";
            return false;
        }
        uint32_t offset = 0;
        // An equal text is not shared when its offset would be stored as 0 under this number's
        // mask; a second copy is then placed.
        for (const auto& [t, at] : placed)
            if (t == text && (at ^ EntryOffsetMask(n)) != 0) offset = at;
        if (offset == 0) {
            // A stored offset of 0 means "no description": move the text on.
            while ((uint32_t(file.size()) ^ EntryOffsetMask(n)) == 0) file.push_back(0);
            offset = uint32_t(file.size());
            if (offset + packed.size() > kMaxOffset) {
                *error = "the file grows beyond 16 MB";
                return false;
            }
            file.insert(file.end(), packed.begin(), packed.end());
            placed.emplace_back(text, offset);
        }
        const uint32_t stored = offset ^ EntryOffsetMask(n);
        const size_t at = EntryPosition(n);
        file[at] = uint8_t(stored);
        file[at + 1] = uint8_t(stored >> 8);
        file[at + 2] = uint8_t(stored >> 16);
        PutU16(file, at + 3, uint16_t(packed.size()));
    }
    *out = std::move(file);
    return true;
}

bool ReadFile(const std::vector<uint8_t>& file, Descriptions* out, std::vector<std::string>* problems,
              std::string* error) {
    if (file.size() < kVersionSize) {
        *error = "the file is shorter than its version";
        return false;
    }
    out->version = uint16_t((file[0] | (file[1] << 8)) ^ kVersionMask);
    out->hasVersion = true;
    out->texts.clear();
    size_t firstText = file.size();  // the index ends where the texts begin
    std::vector<uint8_t> text(kReadLimit);
    for (uint32_t n = 1; n <= kMaxDescriptions; ++n) {
        const size_t at = EntryPosition(uint16_t(n));
        // Stops before an entry would reach into the first text. With that text at 202, entry 40
        // takes bytes 197 to 201 and is read, while entry 41 is not.
        if (at + kEntrySize > firstText) break;
        const uint32_t stored = file[at] | (file[at + 1] << 8) | (uint32_t(file[at + 2]) << 16);
        if (stored == 0) continue;
        const uint32_t offset = stored ^ EntryOffsetMask(uint16_t(n));
        const uint32_t length = file[at + 3] | (file[at + 4] << 8);
        const std::string which = "description " + std::to_string(n) + ": ";
        // Comparing with the bytes left after offset avoids a sum that could wrap.
        if (offset > file.size() || length > file.size() - offset) {
            problems->push_back(which + "its text lies beyond the end of the file");
            continue;
        }
        // Only an offset behind this entry may end the index; one pointing back would stop the
        // walk at once.
        if (offset >= at + kEntrySize) firstText = std::min<size_t>(firstText, offset);
        av::DescriptionDecoder decoder{};
        const int r = av::RunDescriptionDecoder(&decoder, file.data() + offset, length, text.data(), kReadLimit);
        if (r != av::kUnpackComplete) {
            problems->push_back(which + (r == av::kUnpackOutputFull ? "its text is too long"
                                                                    : "its packed text is invalid or unfinished"));
            continue;
        }
        out->texts[uint16_t(n)] = std::string(text.begin(), text.begin() + decoder.outPos);
    }
    return true;
}

}  // namespace infoc
