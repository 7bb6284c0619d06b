// mkdocs OUTDIR [LODIR]: writes our test documents (compound files of every
// layout our reader handles, Word 6/95, Word 97, Excel 5/95 and Excel 97
// documents with harmless macros carrying our test-virus markers, embedded
// objects) and compressed VBA samples with their plain texts, for the peer
// checks in check_documents.py and as fuzzer seeds. With LODIR, the Word
// 97 and Excel 97 documents LibreOffice wrote there (text.doc, cells.xls)
// get the same macros: word97text.doc and excel97cells.xls, the same
// documents written with 4,096-byte sectors (word97text-4k.doc,
// excel97cells-4k.xls), and crafted projects (word97text-VARIANT.doc,
// excel97cells-VARIANT.xls; see Variants()).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doc_fixtures.h"
#include "vba_compression.h"

using namespace av::testing;

namespace {

std::string out;

// The paragraphs of our Word 6 document and the cells of our Excel 5
// workbook: what LibreOffice must show before and after a repair.
const std::vector<std::string> kWord6Text = {
    "Minutes of the garden club",
    "The spring planting starts on the first dry weekend of April.",
    "Seeds are shared at the door; bring a labelled envelope.",
    "Next meeting: the second Tuesday, in the hall behind the library.",
};
const std::vector<std::vector<std::string>> kExcel5Cells = {
    {"Month", "Rainfall", "Visitors"},
    {"March", "41.5", "120"},
    {"April", "38.25", "310"},
    {"May", "52", "275"},
};

bool Load(const std::string& path, Bytes* b) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    b->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

void Save(const std::string& name, const Bytes& b) {
    std::ofstream(out + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13 + (i >> 9));
    return b;
}

// A module's source as an application loads it, with our marker (or a
// harmless line).
std::string Source(const std::string& name, const std::string& procedure, const std::string& text) {
    return "Attribute VB_Name = \"" + name + "\"\r\nSub " + procedure + "()\r\n    x = \"" + text +
           "\"\r\nEnd Sub\r\n";
}

struct Variant {
    const char* name;
    void (*craft)(VbaProjectBuild& p);
    bool wordOnly = false;
};

// The first module with its virus in the source only.
void SourceOnly(VbaProjectBuild& p) {
    VbaModule& m = p.modules[0];
    const std::string source = m.source;
    m.procedures[0].lines.clear();
    m.source = source;
}

// The first module of the project carries the virus; these change where.
std::vector<Variant> Variants() {
    return {
        {"twinproject",
         [](VbaProjectBuild& p) {
             VbaProjectBuild decoy;
             p.extraStreams.push_back({"VBA_PROJECT", VbaProjectStream(decoy)});
         }},
        {"twinmodule",
         [](VbaProjectBuild& p) {
             p.modules[0].stream = "Module_1";
             VbaModule clean = p.modules[1];
             clean.stream = "Module1";
             VbaIdentifiers ids;
             p.extraStreams.push_back({"Module1", VbaModuleStream(clean, ids)});
         }},
        {"count0", [](VbaProjectBuild& p) { p.modules[0].inProjectStream = false; }},
        {"sourceonly", [](VbaProjectBuild& p) { p.modules[0].procedures[0].lines.clear(); }},
        {"short", [](VbaProjectBuild& p) { p.shortProjectStream = true; }},
        {"missing",
         [](VbaProjectBuild& p) {
             VbaModule& m = p.modules[0];
             m.procedures[0].lines.clear();
             m.source = Source(m.display, m.procedures[0].name, "a harmless line");
             VbaModule ghost = p.modules[1];
             ghost.stream = ghost.display = "Ghost";
             ghost.streamPresent = false;
             p.modules.push_back(ghost);
         }},
        // Names compared upper-cased over all of Unicode: "d\u0131r" is the
        // "dir" stream (the project stream lists no module), "Macro\u017F"
        // the Word project's storage, "Module\u017F" beside "ModuleS" two
        // streams of one name.
        {"dotlessdir",
         [](VbaProjectBuild& p) {
             p.dirStream = "d\u0131r";
             for (VbaModule& m : p.modules) m.inProjectStream = false;
         }},
        {"longsmacros", [](VbaProjectBuild& p) { p.container = "Macro\u017F"; }, true},
        {"longstwin",
         [](VbaProjectBuild& p) {
             // The clean "ModuleS" is listed; the infected "Module\u017F"
             // lies behind it in the storage's tree.
             VbaModule infected = p.modules[0];
             infected.stream = "Module\u017F";
             VbaModule& m = p.modules[0];
             m.stream = "ModuleS";
             m.procedures[0].lines.clear();
             m.source = Source("Module1", m.procedures[0].name, "a harmless line");
             p.extraStreams.push_back({infected.stream, VbaModuleStream(infected, p.ids)});
         }},
        // The "dir" stream's 8-bit stream name says Module1 (infected), its
        // Unicode one Module2 (clean); the project stream lists neither.
        {"unicodename",
         [](VbaProjectBuild& p) {
             p.modules[0].inProjectStream = false;
             p.modules[0].unicodeListedAs = "Module2";
             VbaModule clean = p.modules[1];
             clean.stream = "Module2";
             clean.display = "Module1";
             clean.source = Source("Module1", "Other", "a harmless line");
             VbaIdentifiers ids;
             p.extraStreams.push_back({"Module2", VbaModuleStream(clean, ids)});
         }},
        // The source offset in a record of 8 bytes.
        {"offset8",
         [](VbaProjectBuild& p) {
             SourceOnly(p);
             p.modules[0].offsetRecordSize = 8;
         }},
        // Two "dir" modules on one stream: the second one's source, behind
        // the first one's, carries the virus.
        {"twosources",
         [](VbaProjectBuild& p) {
             VbaModule& m = p.modules[0];
             const std::string infected = m.source;
             m.procedures[0].lines.clear();
             m.source = Source("Module1", m.procedures[0].name, "a harmless line");
             m.secondSource = "Attribute VB_Name = \"Module3\"" + infected.substr(infected.find("\r\n"));
             VbaModule second = p.modules[1];
             second.display = "Module3";
             second.listedAs = "MODULE1";
             second.streamPresent = false;
             second.inProjectStream = false;
             second.sourceFrom = 0;
             p.modules.push_back(second);
         }},
        // A source, and the "dir" stream, as one raw chunk of fewer than
        // 4,096 bytes.
        {"rawsource",
         [](VbaProjectBuild& p) {
             SourceOnly(p);
             p.modules[0].sourceRaw = true;
         }},
        {"rawdir",
         [](VbaProjectBuild& p) {
             p.dirRaw = true;
             for (VbaModule& m : p.modules) m.inProjectStream = false;
         }},
        // A project without modules: nothing to find.
        {"nomodules", [](VbaProjectBuild& p) { p.modules.clear(); }},
    };
}

CompoundFile Tree() {
    CompoundFile cf;
    const int a = cf.AddStorage(0, "Storage A");
    const int b = cf.AddStorage(a, "Inner");
    int k = 0;
    for (size_t n : {0, 1, 64, 100, 4095, 4096, 4097, 70000}) {
        cf.AddStream(0, "Root" + std::to_string(k), Pattern(n, uint8_t(k)));
        cf.AddStream(a, "A" + std::to_string(k), Pattern(n / 2 + 1, uint8_t(k + 50)));
        cf.AddStream(b, "\x05Summary" + std::to_string(k), Pattern(n / 3 + 7, uint8_t(k + 99)));
        ++k;
    }
    return cf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: mkdocs OUTDIR [LODIR]\n");
        return 2;
    }
    out = argv[1];
    // Layouts.
    Save("plain.doc", Tree().Build());
    WriterOptions reverse;
    reverse.reverseChains = true;
    Save("backward.doc", Tree().Build(reverse));
    WriterOptions bigFat;
    bigFat.minFatSectors = 130;
    Save("bigfat.doc", Tree().Build(bigFat));
    WriterOptions difat;
    difat.minFatSectors = 400;
    difat.scatterDifat = true;
    Save("difat.doc", Tree().Build(difat));

    // Word 6/95: an infected macro, a clean one and one encrypted with a key.
    const std::vector<WordMacro> word6 = {{"AutoOpen", WordMacroWith("ZORV-TEST-WM6/A!")},
                                          {"Helper", WordMacroWith("a harmless line of text")},
                                          {"FileSave", WordMacroWith("ZORV-TEST-WM6/A!"), 0x5A}};
    WordDocOptions withText;
    withText.paragraphs = kWord6Text;
    Save("word6.doc", WordDocument(word6, withText).Build());
    Save("word6clean.doc", WordDocument({{"Helper", WordMacroWith("a harmless line of text")}}).Build());

    // Word 97 and Excel 97 with VBA projects.
    auto project = [](bool excel) {
        VbaProjectBuild p;
        VbaModule m;
        m.stream = m.display = "Module1";
        PCode line;
        line.Str("ZORV-TEST-VBA/A!").Store(p.ids.Of("x"));
        m.procedures.push_back({excel ? "Auto_Open" : "AutoOpen", {line}});
        m.source = Source(m.display, m.procedures[0].name, "ZORV-TEST-VBA/A!");
        p.modules.push_back(m);
        VbaModule clean;
        clean.stream = clean.display = "Clean";
        clean.procedures.push_back({"Other", {}});
        clean.source = Source(clean.display, "Other", "a harmless line");
        p.modules.push_back(clean);
        return p;
    };
    for (bool excel : {false, true}) {
        VbaProjectBuild p = project(excel);
        if (excel) Save("excel97.xls", Excel97Document(p, {{"Sheet1"}}).Build());
        else Save("word97.doc", Word97Document(p).Build());
    }
    if (argc == 3) {
        const std::string lo = argv[2];
        for (bool excel : {false, true}) {
            Bytes file;
            CompoundFile cf;
            VbaProjectBuild p = project(excel);
            if (!Load(lo + (excel ? "/cells.xls" : "/text.doc"), &file) || !CompoundFile::Read(file, &cf) ||
                !(excel ? AddExcel97Project(cf, p) : AddWord97Project(cf, p))) {
                std::fprintf(stderr, "mkdocs: %s: not a LibreOffice document we can add to\n", lo.c_str());
                return 1;
            }
            Save(excel ? "excel97cells.xls" : "word97text.doc", cf.Build());
            // The same document with 4,096-byte sectors (a version 4 file).
            WriterOptions wide;
            wide.sectorShift = 12;
            Save(excel ? "excel97cells-4k.xls" : "word97text-4k.doc", cf.Build(wide));
        }
        // Projects crafted to hide the module from a reader that takes the
        // wrong stream: each document holds our VBA test virus where an
        // application loads it (or, "missing", a module whose stream is not
        // there).
        for (const Variant& v : Variants()) {
            for (bool excel : {false, true}) {
                if (excel && v.wordOnly) continue;
                Bytes file;
                CompoundFile cf;
                VbaProjectBuild p = project(excel);
                v.craft(p);
                if (!Load(lo + (excel ? "/cells.xls" : "/text.doc"), &file) || !CompoundFile::Read(file, &cf) ||
                    !(excel ? AddExcel97Project(cf, p) : AddWord97Project(cf, p)))
                    return 1;
                Save(std::string(excel ? "excel97cells-" : "word97text-") + v.name + (excel ? ".xls" : ".doc"),
                     cf.Build());
            }
        }
    }
    Save("excel5.xls", Excel5Document({{"Module1", "Module1", {"Auto_Open"}, Text("ZORV-TEST-XL5/A!")}},
                                      {{"Sheet1", 0, 0, kExcel5Cells}, {"Module1", 6}})
                           .Build());

    // An OLE 1.0 object carrying a COM program infected by our appender.
    {
        CompoundFile cf;
        cf.AddStream(0, "Filler", Bytes(9000, ' '));
        const int pool = cf.AddStorage(0, "ObjectPool");
        const int o = cf.AddStorage(pool, "_1");
        Bytes program = Text("\xE9\x10");
        program.push_back(0);
        const Bytes body = Text("program body......ZORV-TEST-COM/A!");
        program.insert(program.end(), body.begin(), body.end());
        program.insert(program.end(), {0xB8, 0x00, 0x4C});
        cf.AddStream(o, "\x01Ole10Native", Ole10Native("INNER.COM", program));
        Save("ole1.doc", cf.Build());
    }

    // Compressed VBA samples and their texts.
    const std::string texts[] = {
        "Attribute VB_Name = \"Module1\"\r\n",
        std::string(5000, 'a') + "Sub AutoOpen()\r\nEnd Sub\r\n",
        "Sub AutoOpen()\r\n  MsgBox \"ZORV\"\r\nEnd Sub\r\n" + std::string(3, '\n'),
    };
    int k = 0;
    for (const std::string& t : texts) {
        Bytes packed(t.size() * 2 + 64);
        packed.resize(av::CompressVbaSource(reinterpret_cast<const uint8_t*>(t.data()), t.size(), packed.data(), packed.size()));
        Save("vba" + std::to_string(k) + ".bin", packed);
        Save("vba" + std::to_string(k) + ".txt", Text(t));
        ++k;
    }
    return 0;
}
