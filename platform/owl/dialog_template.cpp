/*
 * Parses the variable-length header of a binary dialog template and rebuilds the template with
 * another class name or other style words. Reading moves a bounds-checked cursor over menu, class,
 * title and font and records the offsets where the class field starts and ends, where the header
 * ends and where the controls begin. Editing runs that same read first and then splices the input
 * at those offsets, so a template that cannot be read gives no output. The style words lie before
 * the class field and are patched last, in the finished copy.
 */
#include "dialog_template.h"

namespace owl {

namespace {

constexpr size_t kFixedHeaderSize = 18;          // style, exStyle, count, x, y, cx, cy
constexpr size_t kFixedHeaderSizeEx = 26;        // version .. cy of DLGTEMPLATEEX
constexpr uint16_t kExtendedSignature = 0xFFFF;
constexpr size_t kStyleOffset = 0;
constexpr size_t kExStyleOffset = 4;
constexpr size_t kStyleOffsetEx = 12;
constexpr size_t kExStyleOffsetEx = 8;

// A bounded little-endian reader over the template.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool U16(uint16_t& out)
    {
        if (pos_ + 2 > bytes_.size()) {
            return false;
        }
        out = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool Skip(size_t n)
    {
        // pos_ never passes the size, so this subtraction cannot wrap, whereas pos_ + n could for
        // a huge n.
        if (n > bytes_.size() - pos_) {
            return false;
        }
        pos_ += n;
        return true;
    }
    // A null-terminated UTF-16 string.
    bool SkipString()
    {
        uint16_t c = 0;
        do {
            if (!U16(c)) {
                return false;
            }
        } while (c != 0);
        return true;
    }
    // A "none", ordinal or string field.
    bool SkipNameOrOrdinal()
    {
        if (pos_ + 2 > bytes_.size()) {
            return false;
        }
        // The first word is only peeked at: for a string it is already the first character, and
        // SkipString has to see it again. An ordinal takes 4 bytes, the 0xFFFF marker and the
        // number.
        uint16_t first = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        if (first == 0x0000) {
            return Skip(2);
        }
        if (first == 0xFFFF) {
            return Skip(4);
        }
        return SkipString();
    }
    size_t Pos() const { return pos_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Does no bounds check; callers make sure of the fixed header size first. Each byte is widened
// before the shift, so a top byte of 0x80 or more does not land in the sign bit of an int.
DWORD ReadU32(std::span<const uint8_t> b, size_t at)
{
    return static_cast<DWORD>(b[at]) | (static_cast<DWORD>(b[at + 1]) << 8) | (static_cast<DWORD>(b[at + 2]) << 16) |
           (static_cast<DWORD>(b[at + 3]) << 24);
}

void WriteU32(std::vector<uint8_t>& b, size_t at, DWORD v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
    b[at + 2] = static_cast<uint8_t>(v >> 16);
    b[at + 3] = static_cast<uint8_t>(v >> 24);
}

size_t AlignTo4(size_t n)
{
    // Rounds up to a multiple of 4: 30 becomes 32, and 32 stays 32.
    return (n + 3) & ~static_cast<size_t>(3);
}

}  // namespace

std::optional<DialogTemplateInfo> ReadDialogTemplate(std::span<const uint8_t> bytes)
{
    DialogTemplateInfo info;
    if (bytes.size() < kFixedHeaderSize) {
        return std::nullopt;
    }
    // A plain template has its style in these same four bytes. The bytes 01 00 FF FF therefore
    // select the extended layout, and anything else is read as a style.
    const uint16_t version = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    const uint16_t signature = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    info.extended = version == 1 && signature == kExtendedSignature;
    Reader r(bytes);
    if (info.extended) {
        if (bytes.size() < kFixedHeaderSizeEx) {
            return std::nullopt;
        }
        info.exStyle = ReadU32(bytes, kExStyleOffsetEx);
        info.style = ReadU32(bytes, kStyleOffsetEx);
        r.Skip(kFixedHeaderSizeEx);
    } else {
        info.style = ReadU32(bytes, kStyleOffset);
        info.exStyle = ReadU32(bytes, kExStyleOffset);
        r.Skip(kFixedHeaderSize);
    }
    if (!r.SkipNameOrOrdinal()) {  // menu
        return std::nullopt;
    }
    info.classOffset = r.Pos();
    if (!r.SkipNameOrOrdinal()) {
        return std::nullopt;
    }
    info.classEnd = r.Pos();
    if (!r.SkipString()) {  // title
        return std::nullopt;
    }
    // Without this bit there is no font field, and the bytes after the title are already padding
    // or controls.
    if (info.style & DS_SETFONT) {
        // Point size; DLGTEMPLATEEX adds weight (2), italic (1) and charset (1).
        if (!r.Skip(info.extended ? 6 : 2) || !r.SkipString()) {
            return std::nullopt;
        }
    }
    info.headerEnd = r.Pos();
    info.itemsOffset = AlignTo4(info.headerEnd);
    // With a header ending at 26 in a 26-byte template, alignment gives 28; clamping to 26 makes
    // the list of controls empty instead of starting past the end.
    if (info.itemsOffset > bytes.size()) {
        info.itemsOffset = bytes.size();  // a template without controls may end unpadded
    }
    return info;
}

std::vector<uint8_t> EditDialogTemplate(std::span<const uint8_t> bytes, const DialogTemplateEdit& edit)
{
    std::optional<DialogTemplateInfo> info = ReadDialogTemplate(bytes);
    if (!info) {
        return {};
    }
    std::vector<uint8_t> out;
    out.reserve(bytes.size() + 2 * (edit.className ? edit.className->size() + 1 : 0) + 4);
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(info->classOffset));
    if (edit.className) {
        // Each char becomes the low byte of a UTF-16 unit with a zero high byte. An empty name
        // leaves just the terminator, which reads back as the "none" class.
        for (char c : *edit.className) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(0);
        }
        out.push_back(0);
        out.push_back(0);
    } else {
        out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(info->classOffset),
                   bytes.begin() + static_cast<ptrdiff_t>(info->classEnd));
    }
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(info->classEnd),
               bytes.begin() + static_cast<ptrdiff_t>(info->headerEnd));
    // Padding is worked out afresh because a new class name moves the header's end. With no menu,
    // class or title the header is 24 bytes; the class "Own" takes 8 bytes instead of 2, so it
    // ends at 30 and the controls start at 32.
    out.resize(AlignTo4(out.size()), 0);
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(info->itemsOffset), bytes.end());

    // These offsets lie inside the fixed part, which is copied unmoved, so they hold for the
    // output as well as the input.
    const size_t styleAt = info->extended ? kStyleOffsetEx : kStyleOffset;
    const size_t exStyleAt = info->extended ? kExStyleOffsetEx : kExStyleOffset;
    if (edit.style) {
        // The font field exists only with DS_SETFONT: keep that bit as read.
        const DWORD style = (*edit.style & ~static_cast<DWORD>(DS_SETFONT)) | (info->style & DS_SETFONT);
        WriteU32(out, styleAt, style);
    }
    if (edit.exStyle) {
        WriteU32(out, exStyleAt, *edit.exStyle);
    }
    return out;
}

}  // namespace owl
