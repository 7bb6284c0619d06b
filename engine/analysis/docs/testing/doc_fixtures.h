// Builders of macro documents for the tests and the fixture tool: Word
// 6/95 documents with WordBasic macros, Excel 5/95 workbooks with module
// sheets, Word 97 and Excel 97 documents with VBA projects, OLE 1.0
// objects and Outlook attachments. Every macro is harmless: token streams
// and p-code of our own layout that carry our markers.
#pragma once

#include <string>
#include <vector>

#include "ole2_writer.h"

namespace av::testing {

// ---- WordBasic token texts ----------------------------------------------------

struct WordBasic {
    Bytes b{0x01, 0x01};  // byte 1 non-zero: little-endian values
    WordBasic& Line() { b.push_back(0x64); return *this; }
    WordBasic& Sub() { b.push_back(0x1B); return *this; }
    WordBasic& Statement(uint16_t n) { b.push_back(0x67); PutU16(b, n); return *this; }
    WordBasic& Keyword(uint16_t n) { b.push_back(0x73); PutU16(b, n); return *this; }
    WordBasic& Separator() { b.push_back(0x12); return *this; }
    WordBasic& Assign() { b.push_back(0x0C); return *this; }
    WordBasic& Ident(const std::string& s) { b.push_back(0x69); b.push_back(uint8_t(s.size())); PutText(b, s); return *this; }
    WordBasic& Str(const std::string& s) { b.push_back(0x6A); b.push_back(uint8_t(s.size())); PutText(b, s); return *this; }
    WordBasic& Raw(const Bytes& r) { b.insert(b.end(), r.begin(), r.end()); return *this; }
};

// "Sub MAIN" with one statement whose argument is `text` (a marker or
// harmless words), as a WordBasic token text.
inline Bytes WordMacroWith(const std::string& text) {
    WordBasic w;
    w.Line().Sub().Ident("MAIN").Line().Statement(0x0105).Str(text).Line().Raw({0x1A, 0x1B});
    return w.b;
}

struct WordMacro {
    std::string name;
    Bytes text;
    uint8_t key = 0;
    bool inUse = true;
};

struct WordDocOptions {
    uint16_t format = 0xA5DC;     // 'W'; 0xA699 etc. for the variant
    bool templateFlag = false;
    uint32_t key = 0;             // encryption key field
    bool customizations = false;  // record 5 with commands 1721 and 1217
    bool secondNames = true;      // record 16
    bool menuRecord = false;      // record 6 (then the table cannot be emptied)
    bool emptyTable = false;      // a table of length 2 or less
    // The document's text: paragraphs that Word and LibreOffice show
    // (8-bit text at fcMin, each ended by a paragraph mark).
    std::vector<std::string> paragraphs{};
};

// A Word 6/95 document: "WordDocument" with the macro table and texts.
CompoundFile WordDocument(const std::vector<WordMacro>& macros, const WordDocOptions& o = WordDocOptions());

// ---- VBA p-code ---------------------------------------------------------------

struct PCode {
    Bytes b;
    PCode& Op(uint8_t op) { b.push_back(op); b.push_back(0); return *this; }
    PCode& Load(uint16_t ident) { Op(0x20); PutU16(b, ident); return *this; }            // class 3
    PCode& Member(uint16_t ident) { Op(0x25); PutU16(b, ident); PutU16(b, 0); return *this; }  // class 5, object
    PCode& Str(const std::string& s) {                                                      // 0xAE
        Op(0xAE);
        PutU16(b, uint16_t(s.size()));
        PutText(b, s);
        if (s.size() % 2) b.push_back(0);
        return *this;
    }
    PCode& Store(uint16_t ident) { Op(0x27); PutU16(b, ident); return *this; }            // class 4
    PCode& Concat() { return Op(0x0B); }
    PCode& Call(uint16_t ident, uint16_t args) { Op(0x41); PutU16(b, ident); PutU16(b, args); return *this; }
    PCode& CallOn(uint16_t ident, uint16_t args) { Op(0x43); PutU16(b, ident); PutU16(b, args); return *this; }
    PCode& CallByName(uint16_t ident, uint16_t args) { Op(0x24); PutU16(b, ident); PutU16(b, args); return *this; }
    PCode& ProcStart(uint16_t r) { Op(0x8F); PutU16(b, r); PutU16(b, 0); return *this; }
    PCode& EndProc() { return Op(0x66); }
};

struct VbaProcedure {
    std::string name;
    std::vector<PCode> lines;  // the first line is made the procedure start
};

struct VbaModule {
    std::string stream;        // the module stream's name
    std::string display;       // the module's name
    std::vector<VbaProcedure> procedures;
    Bytes extraText;           // appended to the text (e.g. a marker)
    bool format2 = false;
    uint32_t paddingLines = 0; // lines without code before the procedures
    // The module's source text (compressed behind the compiled form, where
    // the "dir" stream's offset points); empty: the Attribute line alone.
    std::string source{};
    bool inProjectStream = true;  // "_VBA_PROJECT" lists it
    bool inDir = true;            // the "dir" stream names it
    bool streamPresent = true;    // its stream is written
    std::string listedAs{};       // the stream name both lists give (empty: stream)
    std::string unicodeListedAs{}; // the "dir" stream's Unicode stream name, where it differs
    uint32_t offsetRecordSize = 4; // the size of its source offset record (zeros behind the offset)
    bool sourceRaw = false;       // its source stored as one raw chunk (shorter than 4,096 bytes)
    // A second source behind the first in its stream, and a module (listed
    // by "dir" only, naming that stream) whose offset points at it.
    std::string secondSource{};
    int sourceFrom = -1;
    Bytes packedSource{};         // its compressed source as it stands (empty: from the text)
};

// Identifiers of a project: index 512 + 2k for the k-th.
struct VbaIdentifiers {
    std::vector<std::string> names;
    uint16_t Of(const std::string& name);
};

struct VbaProjectBuild {
    std::vector<VbaModule> modules;
    VbaIdentifiers ids;
    bool swapped = false;
    uint32_t srpStreams = 2;   // "__SRP_0".."__SRP_n-1"
    // "_VBA_PROJECT" in its short form (7 bytes, no compiled form): the
    // module streams hold only their source.
    bool shortProjectStream = false;
    // More streams in "VBA" (decoys beside the real ones).
    std::vector<std::pair<std::string, Bytes>> extraStreams{};
    std::string container{};      // the container storage's name (empty: "Macros", "_VBA_PROJECT_CUR")
    std::string dirStream = "dir";
    Bytes dirText{};              // the "dir" stream's text as it stands (empty: from the modules)
    bool dirRaw = false;          // the "dir" stream as one raw chunk
};

// A compiled module stream as our layout reads it, its compressed source
// behind (at *sourceOffset).
Bytes VbaModuleStream(const VbaModule& m, VbaIdentifiers& ids, uint32_t* sourceOffset = nullptr);
// The module's source text.
std::string VbaModuleSource(const VbaModule& m);
// A "dir" stream (decompressed) naming the modules (code page 1252) with
// the offsets of their sources.
Bytes VbaDirText(const VbaProjectBuild& p, const std::vector<uint32_t>& offsets);
// The project stream "_VBA_PROJECT" listing the project's modules.
Bytes VbaProjectStream(VbaProjectBuild& p);
// The project in a container storage ("Macros", "_VBA_PROJECT_CUR"): its
// "PROJECT" text, and "VBA" with the project stream, "dir", the module
// streams and the "__SRP_" streams.
void AddVbaProject(CompoundFile& cf, int container, VbaProjectBuild& p);

struct Word97Options {
    uint32_t key = 0;
    bool templateFlag = false;
    bool toolbars = false;          // record 7
    // Record 7 last, with an item whose customizations lie behind the
    // table's end (in the bytes kAfterTableByte that follow it).
    bool toolbarsPastTable = false;
    bool commandTable = true;
};
inline constexpr uint8_t kAfterTableByte = 0x77;
// A Word 97 document: "WordDocument", "1Table" with the command table,
// "Macros" with the project (the command table names Project.Module.Macro
// for every procedure).
CompoundFile Word97Document(VbaProjectBuild& p, const Word97Options& o = Word97Options());
// The same project and command table added to a Word 97 document made
// elsewhere (read with CompoundFile::Read): the table goes behind the end
// of the FIB's table stream, "Macros" holds the project. False when the
// document is not a Word 97 document.
bool AddWord97Project(CompoundFile& cf, VbaProjectBuild& p);

struct WorkbookSheet {
    std::string name;
    uint8_t type = 0;   // 0 worksheet, 6 VBA module
    uint8_t hidden = 0;
    // A worksheet's cells, row by row: a number or a text. A sheet without
    // cells holds a formula record of filler bytes instead.
    std::vector<std::vector<std::string>> rows{};
};
// BIFF workbook streams: Excel 5/95 ("Book") or Excel 97 ("Workbook").
Bytes WorkbookStream(const std::vector<WorkbookSheet>& sheets, bool excel97, bool project, bool filePass = false);

// An Excel 97 workbook: "Workbook" and "_VBA_PROJECT_CUR".
CompoundFile Excel97Document(VbaProjectBuild& p, const std::vector<WorkbookSheet>& sheets, bool filePass = false);
// The project added to an Excel 97 workbook made elsewhere: the project
// record goes into the workbook globals (the stream positions behind it
// move along), "_VBA_PROJECT_CUR" holds the project. False when the
// document is not an Excel 97 workbook.
bool AddExcel97Project(CompoundFile& cf, VbaProjectBuild& p);

struct Excel5Module {
    std::string stream;
    std::string display;
    std::vector<std::string> procedures;
    Bytes text;          // extra text (a marker)
    bool hasCode = true;
};
// An Excel 5/95 workbook: "Book" and "_VBA_PROJECT" with "dir".
CompoundFile Excel5Document(const std::vector<Excel5Module>& modules, const std::vector<WorkbookSheet>& sheets,
                            bool filePass = false);

// Hostile projects (tests and benchmarks). A Word 97 document whose "dir"
// stream holds `names` module name records and nothing else of a module;
// a source container of `chunks` chunks of 6 bytes each decompressing to
// 4,096 equal bytes; a Word 97 document of `modules` modules with such a
// source each.
Bytes DirOfNameRecords(uint32_t names);
Bytes SourceBomb(uint32_t chunks);
Bytes SourceBombs(uint32_t modules, uint32_t chunks);

// An OLE 1.0 native object stream and an Outlook attachment.
Bytes Ole10Native(const std::string& label, const Bytes& data);
void AddOutlookAttachment(CompoundFile& cf, int parent, const std::string& name, const Bytes& data);

}  // namespace av::testing
