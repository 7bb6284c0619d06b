/*
 * Builds Office macro documents in memory as byte vectors, stream by stream, and hands the streams
 * to a CompoundFile. Positions and lengths that depend on later data are patched in once that data
 * is laid out. The Word 97 and Excel 97 functions share AddVbaProject, where order matters: module
 * streams come first, because they fill the project's identifier table and yield the source
 * offsets that "dir" stores, and "_VBA_PROJECT" follows with the finished table. The Word 6/95 and
 * Excel 5/95 builders have their own layouts and keep their names themselves.
 */
#include "doc_fixtures.h"

#include <cstdlib>
#include <cstring>

#include "vba_compression.h"
#include "vba_opcodes.h"

namespace av::testing {

namespace {

// Grows b to the absolute size `to` and never shortens it. Callers that want n more bytes
// therefore pass b.size() + n.
void Pad(Bytes& b, size_t to, uint8_t fill = 0) {
    if (b.size() < to) b.resize(to, fill);
}

// BIFF record.
void Record(Bytes& b, uint16_t number, const Bytes& body) {
    PutU16(b, number);
    // The size field has 16 bits while the whole body is appended, so a body must stay below
    // 65,536 bytes for the next record to be found.
    PutU16(b, uint16_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}

// A writer of u16/u32 in either byte order.
struct Out {
    Bytes& b;
    bool big;
    // U16 and U32 append at the end of b; Set16 and Set32 overwrite bytes that must already exist.
    void U16(uint16_t v) {
        if (big) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            PutU16(b, v);
        }
    }
    void U32(uint32_t v) {
        if (big) {
            // Big-endian puts the high half first: 0x11223344 becomes 11 22 33 44.
            U16(uint16_t(v >> 16));
            U16(uint16_t(v));
        } else {
            PutU32(b, v);
        }
    }
    void Set16(size_t at, uint16_t v) {
        if (big) {
            b[at] = uint8_t(v >> 8);
            b[at + 1] = uint8_t(v);
        } else {
            SetU16(b, at, v);
        }
    }
    void Set32(size_t at, uint32_t v) {
        if (big) {
            Set16(at, uint16_t(v >> 16));
            Set16(at + 2, uint16_t(v));
        } else {
            SetU32(b, at, v);
        }
    }
};

Bytes Compressed(const std::string& text) {
    // The compressed length is not known beforehand, so the buffer gets twice the text plus 64
    // bytes and is cut to the returned length afterwards.
    Bytes out(text.size() * 2 + 64);
    const size_t n = CompressVbaSource(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

// A container of one raw chunk holding the text as it is (at most 4,096
// bytes; shorter than Office writes raw chunks).
Bytes RawContainer(const std::string& text) {
    Bytes out{0x01};
    // The low 12 bits hold the chunk's size, its 2 header bytes included, minus 3. Ten bytes of
    // text give 0x3009, and the full 4,096 give 0x3FFF. The text must not be empty, or the
    // subtraction wraps.
    PutU16(out, uint16_t(0x3000 | (text.size() + 2 - 3)));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Inverts TranslateFormat2Opcode by trying all 256 values. The lowest match wins, and an opcode
// without a counterpart is returned unchanged.
uint8_t Format2Opcode(uint8_t op1) {
    for (int op = 0; op < 256; ++op)
        if (TranslateFormat2Opcode(uint8_t(op)) == op1) return uint8_t(op);
    return op1;
}

}  // namespace

// ---- Word 6/95 -------------------------------------------------------------------

CompoundFile WordDocument(const std::vector<WordMacro>& macros, const WordDocOptions& o) {
    // Every format value but 0xA5DC counts as the variant, which changes the width of the key
    // field and the layout of record 16.
    const bool variant = o.format != 0xA5DC;
    Bytes s(1024, 0);
    SetU16(s, 0, o.format);
    s[10] = o.templateFlag ? 1 : 0;
    // The variant keeps just the low byte of the key; the other form stores all 32 bits.
    if (variant) s[14] = uint8_t(o.key);
    else SetU32(s, 14, o.key);
    if (!o.paragraphs.empty()) {
        // A Word 6 FIB (version 101, English) whose text follows it.
        SetU16(s, 2, 101);
        SetU16(s, 6, 0x0409);
        SetU16(s, 12, 101);
        std::string text;
        for (const std::string& p : o.paragraphs) text += p + "\r";
        // s still holds the 1,024 header bytes alone, so the text starts at 1024. One paragraph
        // "ab" becomes 3 bytes with its mark: start 1024, end 1027, length 3.
        SetU32(s, 0x18, uint32_t(s.size()));
        SetU32(s, 0x1C, uint32_t(s.size() + text.size()));
        SetU32(s, 0x34, uint32_t(text.size()));
        PutText(s, text);
    }
    std::vector<uint32_t> offsets;
    for (const WordMacro& m : macros) {
        // Taken before the text is appended, so it is the macro's absolute position in the stream;
        // the table entries below need it.
        offsets.push_back(uint32_t(s.size()));
        Bytes t = m.text;
        // XOR with the macro's own key, which its table entry repeats so that the text can be
        // restored. Key 0 leaves the text as it is.
        for (uint8_t& c : t) c ^= m.key;
        s.insert(s.end(), t.begin(), t.end());
    }
    const uint32_t table = uint32_t(s.size());
    Bytes t;
    PutU8(t, 0xFF);
    PutU8(t, 1);
    PutU16(t, uint16_t(macros.size()));
    for (size_t k = 0; k < macros.size(); ++k) {
        // One entry of 24 bytes per macro. The number at offset 2 counts from 1 and is what record
        // 17 uses to tie a name to its entry.
        Bytes e(24, 0);
        e[1] = macros[k].key;
        SetU16(e, 2, uint16_t(k + 1));
        SetU32(e, 12, uint32_t(macros[k].text.size()));
        SetU32(e, 16, macros[k].inUse ? 1 : 0);
        SetU32(e, 20, offsets[k]);
        t.insert(t.end(), e.begin(), e.end());
    }
    if (o.customizations) {
        PutU8(t, 5);
        // This count must match the number of commands in the loop below.
        PutU16(t, 3);
        for (uint16_t cmd : {uint16_t(1721), uint16_t(1217), uint16_t(100)}) {
            Bytes e(12, 0);
            SetU16(e, 6, cmd);
            t.insert(t.end(), e.begin(), e.end());
        }
    }
    if (o.menuRecord) {
        PutU8(t, 6);
        for (int i = 0; i < 8; ++i) PutU8(t, 0);
    }
    if (o.secondNames) {
        PutU8(t, 16);
        Bytes body;
        for (const WordMacro& m : macros) {
            if (variant) {
                PutU16(body, uint16_t(m.name.size()));
                for (char c : m.name) PutU16(body, uint8_t(c));
            } else {
                PutU8(body, uint8_t(m.name.size()));
                PutText(body, m.name);
            }
            PutU16(body, 0);
        }
        // The size field counts itself, and in the variant also the zero word before it. For one
        // macro "AB" the body is 5 bytes and the field 7; in the variant the body is 8 bytes and
        // the field 12.
        if (variant) {
            PutU16(t, 0);
            PutU16(t, uint16_t(body.size() + 4));
        } else {
            PutU16(t, uint16_t(body.size() + 2));
        }
        t.insert(t.end(), body.begin(), body.end());
    }
    PutU8(t, 17);
    PutU16(t, uint16_t(macros.size()));
    // Same order and same numbers from 1 as the entries of the first record. Name lengths take one
    // byte here, so names must stay below 256 characters.
    for (size_t k = 0; k < macros.size(); ++k) {
        PutU16(t, uint16_t(k + 1));
        PutU8(t, uint8_t(macros[k].name.size()));
        PutText(t, macros[k].name);
        PutU8(t, 0);
    }
    PutU8(t, 64);
    s.insert(s.end(), t.begin(), t.end());
    SetU32(s, 280, table);
    // With emptyTable the records are still in the stream; just the length in the header says 2.
    SetU32(s, 284, o.emptyTable ? 2 : uint32_t(t.size()));
    // Keeps the stream above 4,096 bytes, the size below which compound files use the mini stream.
    Pad(s, 4096 + 100);
    // Has to follow the padding, as it stores the final stream size.
    if (!o.paragraphs.empty()) SetU32(s, 0x20, uint32_t(s.size()));
    CompoundFile cf;
    cf.AddStream(0, "WordDocument", s);
    // The literal is split because a hex escape takes all hex digits that follow, and the C of
    // CompObj would be read as one.
    cf.AddStream(0, "\x01" "CompObj", Bytes(100, 0x11));
    return cf;
}

// ---- VBA ----------------------------------------------------------------------------

uint16_t VbaIdentifiers::Of(const std::string& name) {
    // A known name, compared exactly, keeps its index; a new one goes to the end. Indices thus
    // depend on the order of the calls: the third new name gets 516. Names must not be reordered
    // or removed once an index is written.
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return uint16_t(512 + 2 * k);
    names.push_back(name);
    return uint16_t(512 + 2 * (names.size() - 1));
}

std::string VbaModuleSource(const VbaModule& m) {
    // The default line means that the source is never empty, which RawContainer relies on.
    return m.source.empty() ? "Attribute VB_Name = \"" + m.display + "\"\r\n" : m.source;
}

Bytes VbaDirText(const VbaProjectBuild& p, const std::vector<uint32_t>& offsets) {
    Bytes d;
    // Each record is a 16-bit id, a 32-bit size and the data.
    auto rec = [&](uint16_t id, const Bytes& data) {
        PutU16(d, id);
        PutU32(d, uint32_t(data.size()));
        d.insert(d.end(), data.begin(), data.end());
    };
    auto u16 = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
    auto u32 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    auto wide = [](const std::string& t) {
        Bytes b;
        for (char c : t) PutU16(b, uint8_t(c));
        return b;
    };
    rec(0x0001, u32(1));
    rec(0x0002, u32(0x409));
    rec(0x0014, u32(0x409));
    rec(0x0003, u16(1252));
    rec(0x0004, text("Project"));
    rec(0x0005, {});
    rec(0x0040, {});
    rec(0x0006, {});
    rec(0x003D, {});
    rec(0x0007, u32(0));
    rec(0x0008, u32(0));
    PutU16(d, 0x0009);  // the version: its size field says 4, six bytes follow
    PutU32(d, 4);
    PutU32(d, 0x5E);
    PutU16(d, 0x10);
    rec(0x000C, {});
    rec(0x003C, {});
    uint16_t count = 0;
    // Counts with the same condition as the loop below, so that the count agrees with the module
    // records that follow.
    for (const VbaModule& m : p.modules) count = uint16_t(count + (m.inDir ? 1 : 0));
    rec(0x000F, u16(count));
    rec(0x0013, u16(0xFFFF));
    for (size_t i = 0; i < p.modules.size(); ++i) {
        const VbaModule& m = p.modules[i];
        if (!m.inDir) continue;
        rec(0x0019, text(m.display));
        rec(0x0047, wide(m.display));
        // listedAs changes the name in the lists alone; AddVbaProject still stores the stream
        // under m.stream, so the two can be made to differ.
        const std::string& listed = m.listedAs.empty() ? m.stream : m.listedAs;
        rec(0x001A, text(listed));
        rec(0x0032, wide(m.unicodeListedAs.empty() ? listed : m.unicodeListedAs));
        rec(0x001C, {});
        rec(0x0048, {});
        // Indexed by the module's place in p.modules, skipped modules included, so offsets needs
        // an element for each module.
        Bytes offset = u32(offsets[i]);
        // A larger size appends zeros, a smaller one cuts the high bytes: 0x1234 at size 2 is 34
        // 12.
        offset.resize(m.offsetRecordSize, 0);
        rec(0x0031, offset);
        rec(0x001E, u32(0));
        rec(0x002C, u16(0xFFFF));
        rec(0x0021, {});
        rec(0x002B, {});
    }
    // Must stay the last record with no data: DirOfNameRecords strips it as exactly 6 bytes, 2 of
    // id and 4 of size.
    rec(0x0010, {});
    return d;
}

// Lays out a header with two pointers, a block at kA with one record per procedure, then at t the
// line table, the text with the code of the lines, and the source. Procedure names are registered
// in ids on the way, so this must run before the identifier table is written out.
Bytes VbaModuleStream(const VbaModule& m, VbaIdentifiers& ids, uint32_t* sourceOffset) {
    constexpr uint32_t kA = 200;
    constexpr uint32_t kProcRecord = 128;
    const uint32_t np = uint32_t(m.procedures.size());
    // One procedure gives 8 + 128 + 32 = 168, and the stream so far 200 + 4 + 168 + 24 = 396
    // bytes, which becomes t.
    const uint32_t length = 8 + kProcRecord * np + 32;
    Bytes s(kA + 4 + length + 24, 0);
    s[0] = 0x01;
    Out o{s, false};
    if (!m.format2) {
        o.Set32(81, 2);        // the anchor
        // Stored as 190, 10 less than kA. AddVbaProject adds the 10 back when it looks for the
        // block in a swapped project.
        o.Set32(105, kA - 10);
    } else {
        o.Set32(13, 40);
        o.Set16(40, 0x454D);
        o.Set32(17, kA - 10);
    }
    if (!m.format2) o.Set32(kA, length);
    else o.Set16(kA, uint16_t(length));
    // Record k starts at kA + 8 + 128k, and its name index lies 6 bytes in.
    for (uint32_t k = 0; k < np; ++k) o.Set16(kA + 8 + kProcRecord * k + 6, ids.Of(m.procedures[k].name));
    o.Set16(kA + length + 4, np ? 1 : 0);
    o.Set16(kA + length + 12, 0xFFFF);
    o.Set16(kA + length + 18, 0xFFFF);
    const uint32_t t = uint32_t(s.size());
    // Stored 64 less than the table's position: 396 is written as 332.
    if (!m.format2) o.Set32(174, t - 64);
    else o.Set32(25, t - 64);
    // Lines and text.
    Bytes text;
    std::vector<std::pair<uint16_t, uint32_t>> lines;  // code length, offset
    // These lines have no code and add nothing to the text; they push the procedures further down
    // the line table.
    for (uint32_t k = 0; k < m.paddingLines; ++k) lines.push_back({0, 0xFFFF});
    for (uint32_t k = 0; k < np; ++k) {
        std::vector<PCode> code;
        PCode start;
        // The operand is the position of the procedure's record counted from kA: 8 for the first,
        // 136 for the second. It must follow the same formula as the records above.
        start.ProcStart(uint16_t(8 + kProcRecord * k));
        code.push_back(start);
        // The caller's lines go between the added start and end lines, so they should hold the
        // body alone.
        for (const PCode& l : m.procedures[k].lines) code.push_back(l);
        PCode end;
        end.EndProc();
        code.push_back(end);
        for (PCode& l : code) {
            Bytes b = l.b;
            if (m.format2) {
                // Walk the instructions and renumber their opcodes.
                for (size_t i = 0; i + 1 < b.size();) {
                    const uint8_t op1 = b[i];
                    const VbaOpcode& info = VbaOpcodeInfo(op1);
                    size_t len = 2;
                    // The low 4 bits of layout are the operand count, and each further 4 bits give
                    // one operand's class. A layout of 0x532 means two operands of classes 3 and
                    // 5.
                    for (unsigned n = 0; n < (info.layout & 0xF); ++n) len += VbaOperandSize((info.layout >> (4 + 4 * n)) & 0xF);
                    // A string carries its own length: 2 bytes of opcode, 2 of length, the
                    // characters, and a fill byte if their number is odd, so "abc" takes 8. Just
                    // the low length byte is read, so strings in format 2 modules must stay below
                    // 256 characters.
                    if (op1 == 0xAE) len = 4 + b[i + 2] + (b[i + 2] % 2);
                    // Replaced after the length is worked out, since VbaOpcodeInfo is asked about
                    // the old number.
                    b[i] = Format2Opcode(op1);
                    i += len;
                }
            }
            // The offset is the text size before this line's bytes are added, hence the order of
            // these two statements.
            lines.push_back({uint16_t(b.size()), uint32_t(text.size())});
            text.insert(text.end(), b.begin(), b.end());
        }
    }
    // No line entry points at these bytes; they are covered by the text size alone.
    text.insert(text.end(), m.extraText.begin(), m.extraText.end());
    PutU16(s, uint16_t(lines.size()));
    for (auto& l : lines) {
        Bytes e(12, 0);
        SetU16(e, 4, l.first);
        SetU32(e, 8, l.second);
        s.insert(s.end(), e.begin(), e.end());
    }
    // Leaves 6 zero bytes behind the entries, so the text size sits at t + 8 + 12n. With t = 396
    // and 3 lines that is 440. AddVbaProject computes the same place when it swaps bytes.
    Pad(s, t + 8 + 12 * lines.size());
    PutU32(s, uint32_t(text.size()));
    s.insert(s.end(), text.begin(), text.end());
    // A ready container wins over the raw form, and that over compression.
    const Bytes source = !m.packedSource.empty() ? m.packedSource
                         : m.sourceRaw           ? RawContainer(VbaModuleSource(m))
                                                 : Compressed(VbaModuleSource(m));
    // Taken when the compiled part is complete, so it is the source's position from the start of
    // the stream.
    if (sourceOffset) *sourceOffset = uint32_t(s.size());
    s.insert(s.end(), source.begin(), source.end());
    if (!m.secondSource.empty()) {
        const Bytes second = Compressed(m.secondSource);
        s.insert(s.end(), second.begin(), second.end());
    }
    return s;
}

// Takes the project by reference to non-const because looking up a module's display name can add
// it to the identifiers.
Bytes VbaProjectStream(VbaProjectBuild& p) {
    Bytes s(30, 0);
    s[0] = 0xCC;
    SetU16(s, 1, 0x5E00);
    if (p.swapped) SetU16(s, 4, 0x0E00);
    Out o{s, p.swapped};
    o.U16(0);  // references
    o.U16(0);
    o.U16(0);  // h
    o.U16(0);  // m
    o.U16(0);
    o.U16(0);  // v
    o.U16(0);  // w
    o.U16(0);  // a
    Pad(s, s.size() + 100);
    uint16_t listed = 0;
    // Same condition as the loop below, which keeps count and entries in step.
    for (const VbaModule& m : p.modules) listed = uint16_t(listed + (m.inProjectStream ? 1 : 0));
    o.U16(listed);
    for (const VbaModule& m : p.modules) {
        if (!m.inProjectStream) continue;
        const std::string& listed = m.listedAs.empty() ? m.stream : m.listedAs;
        // A swapped project stores names as 8-bit text with the number of characters; otherwise
        // they are UTF-16 with the number of bytes. A name of 4 letters has the length 4 or 8.
        if (p.swapped) {
            o.U16(uint16_t(listed.size()));
            PutText(s, listed);
        } else {
            o.U16(uint16_t(2 * listed.size()));
            for (char c : listed) PutU16(s, uint8_t(c));
        }
        o.U16(0);
        o.U16(0);
        o.U16(p.ids.Of(m.display));
        Pad(s, s.size() + 8);
        o.U16(0);
        Pad(s, s.size() + 11);
    }
    Pad(s, s.size() + 6);
    o.U32(0);
    Pad(s, s.size() + 8);
    // Must come after the module loop, which may still have added names. Their order here is what
    // gives the indices their meaning.
    o.U16(uint16_t(p.ids.names.size()));
    Pad(s, s.size() + 6);
    for (const std::string& n : p.ids.names) {
        o.U16(uint16_t(n.size()));
        PutText(s, n);
        o.U32(0);
    }
    Pad(s, s.size() + 16);
    return s;
}

void AddVbaProject(CompoundFile& cf, int container, VbaProjectBuild& p) {
    std::string projectText = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n";
    // Lists every module, whatever its inDir, inProjectStream or streamPresent flags say.
    for (const VbaModule& m : p.modules) projectText += "Module=" + m.display + "\r\n";
    projectText += "Name=\"Project\"\r\n";
    cf.AddStream(container, "PROJECT", Bytes(projectText.begin(), projectText.end()));
    const int vba = cf.AddStorage(container, "VBA");
    std::vector<Bytes> modules;
    std::vector<uint32_t> offsets;
    for (const VbaModule& m : p.modules) {
        // One element per module, even if it stays 0, because offsets and modules are both indexed
        // like p.modules. A short project keeps 0, as its streams start with the source.
        offsets.push_back(0);
        if (!m.streamPresent) {
            modules.emplace_back();
        } else if (p.shortProjectStream) {
            modules.push_back(m.sourceRaw ? RawContainer(VbaModuleSource(m)) : Compressed(VbaModuleSource(m)));
        } else {
            modules.push_back(VbaModuleStream(m, p.ids, &offsets.back()));
        }
    }
    // Modules whose source is another module's second one.
    for (size_t i = 0; i < p.modules.size(); ++i) {
        // Runs after all streams are built, so the other module may stand before or after this one
        // in the list.
        const int from = p.modules[i].sourceFrom;
        if (from < 0) continue;
        const VbaModule& o = p.modules[size_t(from)];
        const std::string first = VbaModuleSource(o);
        // The first container's length was not kept, so it is built again to measure it. If it
        // starts at 500 and takes 40 bytes, the second source is at 540.
        offsets[i] = offsets[size_t(from)] + uint32_t((o.sourceRaw ? RawContainer(first) : Compressed(first)).size());
    }
    if (p.swapped) {
        // A byte-swapped project's module layouts read big-endian too.
        for (size_t i = 0; i < modules.size(); ++i) {
            Bytes& s = modules[i];
            // Reverses 4 bytes in place. The positions used below are those of the layout without
            // format2, so a swapped project needs modules that have a compiled stream of that
            // kind.
            auto swap32 = [&](size_t at) {
                std::swap(s[at], s[at + 3]);
                std::swap(s[at + 1], s[at + 2]);
            };
            swap32(81);
            swap32(105);
            swap32(174);
            // The pointers are big-endian by now and are read that way; adding 10 and 64 undoes
            // what VbaModuleStream took off.
            const uint32_t a = uint32_t(s[105]) << 24 | uint32_t(s[106]) << 16 | uint32_t(s[107]) << 8 | s[108];
            const uint32_t t = (uint32_t(s[174]) << 24 | uint32_t(s[175]) << 16 | uint32_t(s[176]) << 8 | s[177]) + 64;
            swap32(a + 10);
            // The line count is read before its bytes are swapped, as it is needed to find the
            // text size behind the entries.
            const uint16_t m = uint16_t(s[t] | s[t + 1] << 8);
            std::swap(s[t], s[t + 1]);
            swap32(t + 8 + 12 * m);
        }
    }
    // Written after the module streams, so the identifier table includes the names of all
    // procedures in them.
    cf.AddStream(vba, "_VBA_PROJECT",
                 p.shortProjectStream ? Bytes{0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x00, 0x00} : VbaProjectStream(p));
    const Bytes dir = p.dirText.empty() ? VbaDirText(p, offsets) : p.dirText;
    const std::string dirText(dir.begin(), dir.end());
    cf.AddStream(vba, p.dirStream, p.dirRaw ? RawContainer(dirText) : Compressed(dirText));
    // A module without a stream is left out here but can still be named by the lists.
    for (size_t i = 0; i < p.modules.size(); ++i)
        if (p.modules[i].streamPresent) cf.AddStream(vba, p.modules[i].stream, modules[i]);
    for (const auto& [name, data] : p.extraStreams) cf.AddStream(vba, name, data);
    for (uint32_t k = 0; k < p.srpStreams; ++k)
        cf.AddStream(vba, "__SRP_" + std::to_string(k), Bytes(40 + k, uint8_t(0x30 + k)));
}

Bytes DirOfNameRecords(uint32_t names) {
    VbaProjectBuild p;
    Bytes text = VbaDirText(p, {});
    // Starts from the valid text of a project without modules, so the module count in it stays 0
    // however many name records follow.
    text.erase(text.end() - 6, text.end());  // its end record
    for (uint32_t k = 0; k < names; ++k) {
        PutU16(text, 0x0019);
        PutU32(text, 1);
        PutU8(text, 'M');
    }
    PutU16(text, 0x0010);
    PutU32(text, 0);
    // Fixed text keeps the module added below out of "dir"; it still gets its stream and its entry
    // in "_VBA_PROJECT".
    p.dirText = text;
    VbaModule m;
    m.stream = m.display = "Module1";
    m.procedures.push_back({"Other", {}});
    p.modules.push_back(m);
    return Word97Document(p).Build();
}

Bytes SourceBomb(uint32_t chunks) {
    // The header 0xB003 means 3 + 3 = 6 bytes. Flag byte 0x02 marks the second token as a copy,
    // and that token, 0x0FFC, has the length 4,092 + 3 = 4,095 and the distance 1. A thousand
    // chunks take 6,001 bytes and unpack to 4,096,000.
    Bytes b{0x01};
    // A compressed chunk of 6 bytes: one literal, then a copy of 4,095
    // bytes from one byte back.
    for (uint32_t k = 0; k < chunks; ++k) b.insert(b.end(), {0x03, 0xB0, 0x02, 'a', 0xFC, 0x0F});
    return b;
}

Bytes SourceBombs(uint32_t modules, uint32_t chunks) {
    VbaProjectBuild p;
    const Bytes bomb = SourceBomb(chunks);
    for (uint32_t k = 0; k < modules; ++k) {
        VbaModule m;
        m.stream = m.display = "Bomb" + std::to_string(k);
        m.procedures.push_back({"Other", {}});
        // Stored as it stands, so the large text is never built or compressed here.
        m.packedSource = bomb;
        p.modules.push_back(m);
    }
    return Word97Document(p).Build();
}

namespace {

// Project.Module.Macro for every procedure of the project.
std::vector<std::string> CommandNames(const VbaProjectBuild& p) {
    // "Project" has to match the project name in VbaDirText and in the "PROJECT" stream.
    std::vector<std::string> names;
    for (const VbaModule& m : p.modules)
        for (const VbaProcedure& pr : m.procedures) names.push_back("Project." + m.display + "." + pr.name);
    return names;
}

// The macro list of a Word 97 command table (record 0xFF).
void PutMacroEntries(Bytes& table, const std::vector<std::string>& names) {
    PutU8(table, 0xFF);
    PutU8(table, 1);
    // The count has 32 bits here, against 16 in the Word 6/95 table.
    PutU32(table, uint32_t(names.size()));
    for (size_t k = 0; k < names.size(); ++k) {
        Bytes e(24, 0);
        // Numbers start at 1 and refer to positions in names; PutMacroNames must get the same list
        // in the same order.
        SetU16(e, 2, uint16_t(k + 1));
        SetU32(e, 16, 1);
        table.insert(table.end(), e.begin(), e.end());
    }
}

// The macros' names (records 16 and 17, UTF-16).
void PutMacroNames(Bytes& table, const std::vector<std::string>& names) {
    PutU8(table, 16);
    PutU16(table, 0);
    PutU16(table, uint16_t(names.size()));
    PutU16(table, 0);
    for (const std::string& n : names) {
        // Counts characters, not bytes: each one takes 2 bytes.
        PutU16(table, uint16_t(n.size()));
        for (char c : n) PutU16(table, uint8_t(c));
        PutU16(table, 0);
    }
    PutU8(table, 17);
    PutU16(table, uint16_t(names.size()));
    for (size_t k = 0; k < names.size(); ++k) {
        PutU16(table, uint16_t(k + 1));
        PutU16(table, uint16_t(names[k].size()));
        for (char c : names[k]) PutU16(table, uint8_t(c));
        PutU16(table, 0);
    }
}

}  // namespace

CompoundFile Word97Document(VbaProjectBuild& p, const Word97Options& o) {
    Bytes fib(1024, 0);
    SetU16(fib, 0, 0xA5EC);
    fib[10] = o.templateFlag ? 1 : 0;
    SetU32(fib, 14, o.key);
    // These 16 bytes in front of the command table give it an offset other than 0.
    Bytes table(16, 0);
    const uint32_t offset = 16;
    const std::vector<std::string> names = CommandNames(p);
    PutMacroEntries(table, names);
    // Record 7: one toolbar item with `entries` customizations of 18 bytes.
    auto toolbars = [&](uint16_t entries) {
        PutU8(table, 7);
        Pad(table, table.size() + 6);
        PutU16(table, 1);
        PutU32(table, 0);
        Bytes item(8, 0);
        SetU16(item, 0, 1);
        SetU16(item, 6, entries);
        table.insert(table.end(), item.begin(), item.end());
    };
    if (o.toolbars && !o.toolbarsPastTable) {
        toolbars(2);
        // The data of the two customizations: 2 x 18 = 36 bytes, inside the table.
        Pad(table, table.size() + 36, 0x55);
    }
    PutMacroNames(table, names);
    // This case builds the whole document by itself and returns, so toolbars and commandTable have
    // no effect in it.
    if (o.toolbarsPastTable) {
        // The table ends after the item; its 500 customizations would be
        // the 9,000 bytes of what follows the table in the stream.
        toolbars(500);
        // Measured before the filler goes in, so the customizations and the end mark behind them
        // lie outside the table's stated length.
        const uint32_t length = uint32_t(table.size()) - offset;
        Pad(table, table.size() + 9000, kAfterTableByte);
        PutU8(table, 64);
        Pad(table, table.size() + 64, kAfterTableByte);
        SetU32(fib, 0x15A, offset);
        SetU32(fib, 0x15E, length);
        Pad(fib, 4200);
        CompoundFile cf;
        cf.AddStream(0, "WordDocument", fib);
        cf.AddStream(0, "1Table", table);
        AddVbaProject(cf, cf.AddStorage(0, p.container.empty() ? "Macros" : p.container), p);
        return cf;
    }
    PutU8(table, 64);
    const uint32_t length = uint32_t(table.size()) - offset;
    Pad(table, table.size() + 64);
    SetU32(fib, 0x15A, o.commandTable ? offset : 0);
    SetU32(fib, 0x15E, o.commandTable ? length : 0);
    // Without a command table the header still gives a real offset, with the length 0.
    if (!o.commandTable) SetU32(fib, 0x15A, offset);
    Pad(fib, 4200);
    CompoundFile cf;
    cf.AddStream(0, "WordDocument", fib);
    cf.AddStream(0, "1Table", table);
    const int macros = cf.AddStorage(0, p.container.empty() ? "Macros" : p.container);
    AddVbaProject(cf, macros, p);
    return cf;
}

bool AddWord97Project(CompoundFile& cf, VbaProjectBuild& p) {
    const int main = cf.Find(0, "WordDocument");
    if (main < 0) return false;
    Bytes& fib = cf.Data(main);
    // 0x162 is the end of the last header field written below, 4 bytes at 0x15E. The size test
    // comes first so that the reads behind it stay in range.
    if (fib.size() < 0x162 || fib[0] != 0xEC || fib[1] != 0xA5) return false;
    // A bit in the FIB tells which of the two table streams the document uses.
    const int tableStream = cf.Find(0, (fib[11] & 0x02) ? "1Table" : "0Table");
    if (tableStream < 0 || cf.Find(0, "Macros") >= 0) return false;
    Bytes& table = cf.Data(tableStream);
    // The new table is appended and the header redirected to it, so the existing table bytes and
    // all offsets into them stay as they are.
    const uint32_t offset = uint32_t(table.size());
    const std::vector<std::string> names = CommandNames(p);
    PutMacroEntries(table, names);
    PutMacroNames(table, names);
    PutU8(table, 64);
    SetU32(fib, 0x15A, offset);
    SetU32(fib, 0x15E, uint32_t(table.size()) - offset);
    // Comes last: fib and table refer to data inside cf and are not used once storages and streams
    // are being added.
    AddVbaProject(cf, cf.AddStorage(0, p.container.empty() ? "Macros" : p.container), p);
    return true;
}

Bytes WorkbookStream(const std::vector<WorkbookSheet>& sheets, bool excel97, bool project, bool filePass) {
    Bytes b;
    Bytes bof(8, 0);
    SetU16(bof, 0, excel97 ? 0x0600 : 0x0500);
    SetU16(bof, 2, 0x0005);
    Record(b, 0x0809, bof);
    // Just the record is added; the records behind it are written the same way with or without it.
    if (filePass) Record(b, 0x002F, Bytes(4, 0x77));
    Record(b, 0x003D, Bytes(18, 0x01));
    if (project) Record(b, 0x00D3, {});
    std::vector<size_t> positions;
    for (const WorkbookSheet& s : sheets) {
        // Excel 97 has one more byte between the name's length and its characters.
        Bytes body(excel97 ? 8 : 7, 0);
        body[4] = s.hidden;
        body[5] = s.type;
        body[6] = uint8_t(s.name.size());
        PutText(body, s.name);
        // Skips the 4-byte record header, so it is the place of the sheet position, which is not
        // known yet and is filled in when the sheet's BOF is written.
        positions.push_back(b.size() + 4);
        Record(b, 0x0085, body);
    }
    Record(b, 0x000A, {});
    for (size_t k = 0; k < sheets.size(); ++k) {
        SetU32(b, positions[k], uint32_t(b.size()));
        Bytes sbof(8, 0);
        SetU16(sbof, 0, excel97 ? 0x0600 : 0x0500);
        SetU16(sbof, 2, sheets[k].type == 6 ? 0x0006 : 0x0010);
        Record(b, 0x0809, sbof);
        if (sheets[k].rows.empty()) Record(b, 0x0006, Bytes(20, 0x42));  // a formula
        for (size_t r = 0; r < sheets[k].rows.size(); ++r) {
            for (size_t col = 0; col < sheets[k].rows[r].size(); ++col) {
                const std::string& v = sheets[k].rows[r][col];
                Bytes cell;
                PutU16(cell, uint16_t(r));
                PutU16(cell, uint16_t(col));
                PutU16(cell, 15);  // the default cell format
                char* end = nullptr;
                const double number = std::strtod(v.c_str(), &end);
                // A number must use up the whole text: "12" and "1e3" become numbers, "12a" and an
                // empty cell become text records.
                if (!v.empty() && end && *end == 0) {
                    uint8_t raw[8];
                    std::memcpy(raw, &number, 8);
                    cell.insert(cell.end(), raw, raw + 8);
                    Record(b, 0x0203, cell);
                    continue;
                }
                PutU16(cell, uint16_t(v.size()));
                if (excel97) PutU8(cell, 0);  // 8-bit characters
                PutText(cell, v);
                Record(b, 0x0204, cell);
            }
        }
        Record(b, 0x023E, Bytes(10, 0x66));
        Record(b, 0x000A, {});
    }
    Pad(b, 4200);
    return b;
}

CompoundFile Excel97Document(VbaProjectBuild& p, const std::vector<WorkbookSheet>& sheets, bool filePass) {
    CompoundFile cf;
    cf.AddStream(0, "Workbook", WorkbookStream(sheets, true, true, filePass));
    const int cur = cf.AddStorage(0, p.container.empty() ? "_VBA_PROJECT_CUR" : p.container);
    AddVbaProject(cf, cur, p);
    return cf;
}

bool AddExcel97Project(CompoundFile& cf, VbaProjectBuild& p) {
    const int book = cf.Find(0, "Workbook");
    if (book < 0 || cf.Find(0, "_VBA_PROJECT_CUR") >= 0) return false;
    Bytes& b = cf.Data(book);
    auto u16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
    if (b.size() < 12 || u16(0) != 0x0809 || u16(4) != 0x0600) return false;
    // The project record goes where Excel puts it, behind the tab ids (or
    // the BOF); every stream position at or behind it moves by 4 bytes.
    size_t insert = 4 + u16(2);
    // Walks the workbook globals up to their end record or a broken length. Without a tab id
    // record the insert position stays right behind the BOF, for example at 20 for a body of 16
    // bytes.
    for (size_t at = 0; at + 4 <= b.size();) {
        const uint16_t n = u16(at), len = u16(at + 2);
        if (n == 0x000A || at + 4 + len > b.size()) break;
        if (n == 0x013D) insert = at + 4 + len;
        at += 4 + len;
    }
    auto move = [&](size_t at) {
        // Compares old positions, as nothing has been inserted yet. With insert at 20, a position
        // of 1000 becomes 1004.
        if (u32(at) >= insert) SetU32(b, at, u32(at) + 4);
    };
    // Unlike the walk above, this one goes on past the end records, because index records also
    // stand in the sheets.
    for (size_t at = 0; at + 4 <= b.size();) {
        const uint16_t n = u16(at), len = u16(at + 2);
        if (at + 4 + len > b.size()) break;
        const size_t body = at + 4;
        if (n == 0x0085 && len >= 4) move(body);               // BOUNDSHEET: the sheet's BOF
        if (n == 0x020B && len >= 16)                          // INDEX: DEFCOLWIDTH and the DBCELLs
            for (size_t k = 12; k + 4 <= len; k += 4) move(body + k);
        if (n == 0x00FF)                                       // EXTSST: the SST's buckets
            for (size_t k = 2; k + 8 <= len; k += 8) move(body + k);
        at = body + len;
    }
    const Bytes objproj{0xD3, 0x00, 0x00, 0x00};
    // Inserted after all positions are updated; doing it earlier would shift the records the loop
    // walks over.
    b.insert(b.begin() + long(insert), objproj.begin(), objproj.end());
    AddVbaProject(cf, cf.AddStorage(0, p.container.empty() ? "_VBA_PROJECT_CUR" : p.container), p);
    return true;
}

// ---- Excel 5/95 ----------------------------------------------------------------------

CompoundFile Excel5Document(const std::vector<Excel5Module>& modules, const std::vector<WorkbookSheet>& sheets,
                            bool filePass) {
    std::vector<std::string> names;
    // Like VbaIdentifiers::Of but from 0, so the result is a byte offset into the table of 16-bit
    // name offsets. The list is shared by all modules, and the table is written once they have all
    // been through here.
    auto nameIndex = [&](const std::string& n) {
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == n) return uint16_t(2 * k);
        names.push_back(n);
        return uint16_t(2 * (names.size() - 1));
    };
    CompoundFile cf;
    cf.AddStream(0, "Book", WorkbookStream(sheets, false, true, filePass));
    const int project = cf.AddStorage(0, "_VBA_PROJECT");
    Bytes dir(14, 0);
    PutU16(dir, 0);  // k
    Pad(dir, dir.size() + 98);
    PutU16(dir, uint16_t(modules.size()));
    std::vector<Bytes> streams;
    for (const Excel5Module& m : modules) {
        PutU16(dir, uint16_t(m.stream.size()));
        PutText(dir, m.stream);
        PutU16(dir, 0);
        Pad(dir, dir.size() + 5);
        PutU16(dir, nameIndex(m.display));
        Pad(dir, dir.size() + 10);
        // The module stream.
        constexpr uint32_t kA = 100;
        const uint32_t np = uint32_t(m.procedures.size());
        const uint32_t length = 32 + 16 * np;
        // With two procedures, length is 64 and the stream 100 + 4 + 64 + 24 = 192 bytes, which is
        // where the line table starts.
        Bytes s(kA + 4 + length + 24, 0);
        s[1] = 0x10;
        SetU32(s, 40, kA - 6);
        SetU32(s, kA, length);
        // Record k starts at kA + 4 + 16k; the operand of the procedure's start line below uses
        // the same formula, counted from kA.
        for (uint32_t k = 0; k < np; ++k) SetU16(s, kA + 4 + 16 * k + 8, nameIndex(m.procedures[k]));
        SetU16(s, kA + length + 4, m.hasCode ? 1 : 0);
        const uint32_t t = uint32_t(s.size());
        SetU32(s, 60, t - 64);
        PutU16(s, uint16_t(np));
        Bytes text;
        std::vector<uint16_t> offsets;
        for (uint32_t k = 0; k < np; ++k) {
            offsets.push_back(uint16_t(text.size()));
            PutU8(text, 0x8E);
            PutU16(text, uint16_t(4 + 16 * k));
            // Fills each procedure's line up to 12 bytes.
            Pad(text, text.size() + 9, 0x20);
        }
        text.insert(text.end(), m.text.begin(), m.text.end());
        Pad(text, text.size() + 8, 0x20);
        for (uint32_t k = 0; k < np; ++k) {
            Bytes e(12, 0);
            SetU16(e, 10, offsets[k]);
            s.insert(s.end(), e.begin(), e.end());
        }
        Pad(s, s.size() + 4);
        PutU32(s, uint32_t(text.size()));
        s.insert(s.end(), text.begin(), text.end());
        Pad(s, s.size() + 32);
        streams.push_back(s);
    }
    Pad(dir, dir.size() + 4);
    PutU32(dir, 0);  // X
    Pad(dir, dir.size() + 6);
    // 6 bytes, then 2 for each name, then 4 more. Three names make 16 bytes with their offsets at
    // 6, 8 and 10, so index 2k leads straight to the entry of name k.
    const uint32_t s3 = uint32_t(10 + 2 * names.size());
    PutU32(dir, s3);
    const size_t table = dir.size();
    Pad(dir, dir.size() + s3);
    Bytes area;
    for (size_t k = 0; k < names.size(); ++k) {
        // Taken before the name is added, so it is where the name starts in the area; a zero byte
        // ends each name.
        SetU16(dir, table + 6 + 2 * k, uint16_t(area.size()));
        PutText(area, names[k]);
        PutU8(area, 0);
    }
    Pad(dir, dir.size() + 4);
    PutU32(dir, uint32_t(area.size() + 4));
    dir.insert(dir.end(), area.begin(), area.end());
    Pad(dir, dir.size() + 300);
    cf.AddStream(project, "dir", dir);
    for (size_t i = 0; i < modules.size(); ++i) cf.AddStream(project, modules[i].stream, streams[i]);
    return cf;
}

// ---- Embedded objects ---------------------------------------------------------------

Bytes Ole10Native(const std::string& label, const Bytes& data) {
    Bytes b;
    // Room for the total size, which is set at the end and leaves out these 4 bytes.
    PutU32(b, 0);
    PutU16(b, 2);
    PutText(b, label);
    PutU8(b, 0);
    PutText(b, "C:\\" + label);
    PutU8(b, 0);
    PutU16(b, 0);
    PutU16(b, 3);
    const std::string temp = "C:\\TEMP\\" + label;
    // The length includes the closing zero: the label "a.txt" gives a path of 13 characters and
    // the value 14.
    PutU32(b, uint32_t(temp.size() + 1));
    PutText(b, temp);
    PutU8(b, 0);
    PutU32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    SetU32(b, 0, uint32_t(b.size() - 4));
    return b;
}

void AddOutlookAttachment(CompoundFile& cf, int parent, const std::string& name, const Bytes& data) {
    // The storage name is fixed, so this suits one attachment per parent.
    const int s = cf.AddStorage(parent, "__attach_version1.0_#00000000");
    Bytes desc;
    PutU32(desc, 0x0203);
    PutU8(desc, 3);
    PutText(desc, "abc");
    // A length of one byte limits the name to 255 characters.
    PutU8(desc, uint8_t(name.size()));
    PutText(desc, name);
    Pad(desc, desc.size() + 20);
    cf.AddStream(s, "AttachDesc", desc);
    cf.AddStream(s, "AttachContents", data);
}

}  // namespace av::testing
