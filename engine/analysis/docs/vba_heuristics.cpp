// The abstract evaluation of compiled VBA modules: values flow through a
// small stack and variables, calls of a few replication methods are
// recognised by their names and arguments.
#include <cstring>

#include "bytes.h"
#include "heuristics.h"
#include "macro_heuristics.h"
#include "macros.h"
#include "notify.h"
#include "ole2.h"
#include "vba.h"
#include "vba_opcodes.h"

namespace av {

namespace {

constexpr AvU32 kLineBatch = 50;
// Limits the lines evaluated in one scan, those of called procedures included, as well as the part
// of the line table searched for procedures.
constexpr AvU32 kMaxLines = 1025;
constexpr AvU32 kMaxCodeLength = 1024;
// The window read for one instruction. A longer text literal is cut to it, but its full length
// still counts towards the start of the next instruction.
constexpr AvU32 kInstructionBytes = 100;
constexpr AvU32 kNoCode = 0xFFFF;
constexpr AvU16 kPollModule = 1;
constexpr int kNameMax = 30;
constexpr int kTextMax = 255;
// Compared with the raw opcode byte in ScanVbaModule, before any translation, hence one value for
// each format.
constexpr AvU8 kProcStart1 = 0x8F;
constexpr AvU8 kProcStart2 = 0x96;

MacroHeuristicsState& H(DocumentState* d) { return d->heur; }

// ---- values ------------------------------------------------------------------

AvU32 ValueBytes(const VbaValue& v) { return v.isString ? AvU32(v.length) + 1 : 4; }

void Push(DocumentState* d, const VbaValue& v) {
    MacroHeuristicsState& h = H(d);
    // A value that would pass either limit, the number of entries or the byte total, is dropped
    // and evaluation goes on without it.
    if (h.stackCount >= kVbaStackValues || h.stackBytes + int(ValueBytes(v)) > kVbaStackBytes) return;
    h.stack[h.stackCount++] = v;
    h.stackBytes += int(ValueBytes(v));
}
void PushNumber(DocumentState* d, AvU32 n) {
    VbaValue v{};
    v.number = n;
    Push(d, v);
}
void PushText(DocumentState* d, const char* text) {
    VbaValue v{};
    v.isString = true;
    CopyText(v.text, sizeof v.text, text);
    v.length = AvU16(std::strlen(v.text));
    Push(d, v);
}
bool Pop(DocumentState* d, VbaValue* out) {
    MacroHeuristicsState& h = H(d);
    if (h.stackCount == 0) return false;
    // The reference stays good after the count drops, because the slot keeps its content until the
    // next push. The byte total shrinks by the same ValueBytes that Push added, so an entry must
    // not change while it is on the stack.
    const VbaValue& v = h.stack[--h.stackCount];
    h.stackBytes -= int(ValueBytes(v));
    if (out) *out = v;
    return true;
}
void PopN(DocumentState* d, AvU32 n) {
    // Stops at an empty stack, so a count larger than the stack simply empties it.
    for (AvU32 i = 0; i < n && Pop(d, nullptr); ++i) {
    }
}
// Argument i counted from the top (0 = the last pushed); null when absent.
const VbaValue* Arg(DocumentState* d, int i) {
    MacroHeuristicsState& h = H(d);
    return i < h.stackCount ? &h.stack[h.stackCount - 1 - i] : nullptr;
}
// Null both for a missing argument and for a number. Equal, Starts, Ends and LastFourStart turn
// null into false, so the pattern tests can chain without checking each argument.
const char* ArgText(DocumentState* d, int i) {
    const VbaValue* v = Arg(d, i);
    return v && v->isString ? v->text : nullptr;
}

// ---- variables ----------------------------------------------------------------

VbaVariable* FindVar(DocumentState* d, AvU16 ident, bool create) {
    MacroHeuristicsState& h = H(d);
    for (int i = 0; i < h.varCount; ++i)
        if (h.vars[i].ident == ident) return &h.vars[i];
    // Null means not found or, with create, that the table is full; Assign accepts null and then
    // drops the value. A slot is zeroed when it is handed out because ReleaseVariables resets only
    // the count and leaves old content behind.
    if (!create || h.varCount >= kVbaVariables) return nullptr;
    VbaVariable& v = h.vars[h.varCount++];
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    v.ident = ident;
    return &v;
}
void Assign(VbaVariable* var, const VbaValue& v) {
    if (!var) return;
    var->isString = v.isString;
    var->number = v.number;
    CopyText(var->text, sizeof var->text, v.isString ? v.text : "");
}
VbaValue ValueOf(const VbaVariable& var) {
    VbaValue v{};
    v.isString = var.isString;
    v.number = var.number;
    CopyText(v.text, sizeof v.text, var.text);
    v.length = AvU16(std::strlen(v.text));
    return v;
}
void ReleaseVariables(DocumentState* d) {
    H(d).varCount = 0;
}

// ---- texts --------------------------------------------------------------------

void Append(char* text, const char* more) {
    const size_t n = std::strlen(text);
    // The limit assumes that text points to a buffer of kTextMax + 1 bytes. IdentifierName passes
    // a shorter one, which holds because it appends at most 4 characters to "VICTIM".
    CopyText(text + n, kTextMax + 1 - n, more);
}

bool Equal(const char* a, const char* b) { return a && DocEqualNoCase(a, b); }
bool Starts(const char* a, const char* b) { return a && DocStartsNoCase(a, b); }
bool Ends(const char* a, const char* b) {
    if (!a) return false;
    const size_t n = std::strlen(a), k = std::strlen(b);
    return n >= k && DocEqualNoCase(a + n - k, b);
}
// Its last four characters start with `prefix`.
bool LastFourStart(const char* a, const char* prefix) {
    if (!a || std::strlen(a) < 4) return false;
    return DocStartsNoCase(a + std::strlen(a) - 4, prefix);
}

// The name of identifier index i during evaluation.
void IdentifierName(DocumentState* d, AvU16 i, char* out) {
    out[0] = 0;
    if (i > 511) {
        char name[256];
        if (ReadVbaIdentifier(d, i, name, sizeof name) == 0) CopyText(out, kNameMax + 1, name);
        return;
    }
    if (i >= 74 && i <= 77) {
        CopyText(out, kNameMax + 1, "C:");
    } else if (i >= 124 && i <= 127) {
        const char* top = ArgText(d, 0);
        // A wildcard on top of the stack yields a made-up file name that keeps its last four
        // characters: "*.DOC" gives "VICTIM.DOC". OrganizerPattern and the joined texts can then
        // follow it like a real name. Without a wildcard the name stays empty.
        if (top && top[0] == '*') {
            const size_t n = std::strlen(top);
            CopyText(out, kNameMax + 1, "VICTIM");
            Append(out, top + (n > 4 ? n - 4 : 0));
            out[kNameMax] = 0;
        }
    } else {
        CopyText(out, kNameMax + 1, "Name");
    }
}

// The module part (before '.') of the current macro name.
void ModulePart(DocumentState* d, char* out, size_t size) {
    CopyText(out, size, d->info.name);
    if (char* dot = std::strchr(out, '.')) *dot = 0;
}

bool IsProcedure(DocumentState* d, AvU16 ident, AvU32* line) {
    MacroHeuristicsState& h = H(d);
    for (int i = 0; i < h.procCount; ++i) {
        if (h.procIdent[i] == ident) {
            *line = h.procLine[i];
            return true;
        }
    }
    return false;
}

// ---- patterns -----------------------------------------------------------------

bool MacroCopyPattern(const char* x, const char* y) {
    if (!x || !y) return false;
    // Skips a template prefix before looking at the macro name: 7 characters for "NORMAL:" or
    // "GLOBAL:", 11 for "NORMAL.DOT:" or "GLOBAL.DOT:".
    const char* n = x;
    if (DocStartsNoCase(n, "NORMAL:") || DocStartsNoCase(n, "GLOBAL:")) n += 7;
    else if ((DocStartsNoCase(n, "NORMAL") || DocStartsNoCase(n, "GLOBAL")) && DocStartsNoCase(n + 6, ".DOT:")) n += 11;
    if (!DocStartsNoCase(n, "AUTO") && !DocStartsNoCase(n, "FILE") && !DocStartsNoCase(n, "Datei")) return false;
    const char* colon = std::strrchr(y, ':');
    const char* dot = std::strrchr(y, '.');
    const char* part = colon > dot ? colon : dot;
    part = part ? part + 1 : y;
    // Position 7 is where the name starts behind a prefix such as "Global:". With x
    // "Global:AutoOpen" and y "VICTIM.DOC:AutoOpen", the part of y after its last separator is
    // "AutoOpen", which ends with the rest of x, so the pair matches.
    const char* yRest = std::strlen(y) > 7 ? y + 7 : "";
    const char* xRest = std::strlen(x) > 7 ? x + 7 : "";
    return (yRest[0] && DocEqualNoCase(part, yRest)) || DocStartsNoCase(y, "WordBasic.FileName$:") ||
           (xRest[0] && Ends(part, xRest));
}

bool OrganizerPattern(const char* x, const char* y) {
    if (!x || !y) return false;
    if (!Equal(y, "ActiveDocument.FullName") && !Equal(y, "ActiveDocument.Name") && !Equal(y, "WordBasic.FileName$") &&
        !Equal(y, "WordBasic.FileNameInfo$"))
        return false;
    // The length test keeps x + n - 10 inside the text. That comparison accepts a made-up name
    // with a three-letter extension at the end, such as "C:VICTIM.DOC", where the last ten
    // characters are "VICTIM.DOC".
    const size_t n = std::strlen(x);
    if (n < 10) return false;
    return Equal(x, "NormalTemplate.FullName") || Equal(x, "NormalTemplate.Name") ||
           Equal(x, "WordBasic.DefaultDir$\\NORMAL.DOT") || Ends(x, "Template") || Ends(x, "NORMAL.DOT") ||
           Ends(x, "WINWORD.DOT") || std::strncmp(x + n - 10, "VICTIM.", 7) == 0;
}

// Sets a replication flag: the evaluation ends with a hit.
AvU32 Replicates(DocumentState* d, int flag) {
    SetHeuristicFlag(d->ctx, flag);
    return kVbaPattern;
}

// The tests of a named call; kVbaPattern on a hit, 1 when a flag that does
// not end was set, 0 when no text matched.
AvU32 CallPatterns(DocumentState* d, const char* text) {
    AvBuffer* ctx = d->ctx;
    MacroHeuristicsState& h = H(d);
    char module[256];
    ModulePart(d, module, sizeof module);
    if (Equal(text, "WORDBASIC.MACROCOPY")) {
        // With three values on the stack the top one is dropped, so that the two macro names sit
        // at 0 and 1. They are then tried in both orders, since either side can be the template.
        if (h.stackCount == 3) Pop(d, nullptr);
        if (MacroCopyPattern(ArgText(d, 0), ArgText(d, 1)) || MacroCopyPattern(ArgText(d, 1), ArgText(d, 0)))
            return Replicates(d, 45);
        return 1;
    }
    if (Equal(text, "APPLICATION.ORGANIZERCOPY")) {
        // OrganizerCopy takes source, destination, name and object, so counted from the top the
        // name is at 1 and the two files are at 2 and 3. An empty module name is ruled out first
        // because an empty prefix would fit any text.
        if (module[0] && Starts(ArgText(d, 1), module) &&
            (OrganizerPattern(ArgText(d, 2), ArgText(d, 3)) || OrganizerPattern(ArgText(d, 3), ArgText(d, 2))))
            return Replicates(d, 45);
        return 1;
    }
    if (Equal(text, "WordBasic.Organizer")) {
        const bool autoFile = Starts(ArgText(d, 1), "AUTO") || Starts(ArgText(d, 1), "FILE");
        bool hit;
        // The two files are tried at 2 and 3 in both orders in either branch; the number of values
        // on the stack decides only where the text for the current values is expected.
        if (h.stackCount == 5) {
            hit = Equal(ArgText(d, 1), "WordBasic.Curvalues.Organizer") ||
                  (autoFile &&
                   (OrganizerPattern(ArgText(d, 3), ArgText(d, 2)) || OrganizerPattern(ArgText(d, 2), ArgText(d, 3))));
        } else {
            hit = Equal(ArgText(d, 0), "WordBasic.Curvalues.Organizer") ||
                  (autoFile &&
                   (OrganizerPattern(ArgText(d, 2), ArgText(d, 3)) || OrganizerPattern(ArgText(d, 3), ArgText(d, 2))));
        }
        return hit ? Replicates(d, 45) : 1;
    }
    if (Equal(text, "WordBasic.ToolsMacro")) {
        // Flag 42 carries this finding to a later WordBasic.ToolsOptionsSave in the same module,
        // which is a hit only when the flag is set.
        if (Equal(ArgText(d, 2), "WordBasic.MacroName$")) SetHeuristicFlag(ctx, 42);
        return 1;
    }
    if (Equal(text, "WordBasic.ToolsOptionsSave")) return TestHeuristicFlag(ctx, 42) == 1 ? Replicates(d, 46) : 1;
    if (Equal(text, "WorkBooks(ActiveWorkbook.Name).SaveAs")) {
        // The path is a joined text: "Application.StartupPath" followed by "\BOOK1.XLS" still
        // starts with the first part, and its last four characters start with ".xl", so both .xls
        // and .xlt names fit.
        return Equal(ArgText(d, 4), "xlNormal") && Starts(ArgText(d, 5), "Application.StartupPath") &&
                       LastFourStart(ArgText(d, 5), ".xl")
                   ? Replicates(d, 47)
                   : 1;
    }
    if (Equal(text, "ActiveWorkBook.SaveAs")) {
        const bool a = Starts(ArgText(d, 0), "Application.StartupPath");
        const bool b = Equal(ArgText(d, 0), "xlTemplate") && Starts(ArgText(d, 1), "Application.AltStartupPath") &&
                       LastFourStart(ArgText(d, 1), ".xl");
        return a || b ? Replicates(d, 48) : 1;
    }
    if (Equal(text, "Workbooks(ActiveWorkbook.Name).SaveCopyAs") || Equal(text, "Application.Workbooks.SaveCopyAs")) {
        return Starts(ArgText(d, 0), "Application.StartupPath") && LastFourStart(ArgText(d, 0), ".xl")
                   ? Replicates(d, 49)
                   : 1;
    }
    if (Equal(text, "Workbooks.Add.SaveAs")) {
        const char* a = ArgText(d, 0);
        return Starts(a, "Application.StartupPath") && a && std::strlen(a) >= 4 &&
                       DocEqualNoCase(a + std::strlen(a) - 4, ".xls")
                   ? Replicates(d, 50)
                   : 1;
    }
    if (Starts(text, "Sheets")) {
        // Builds the text that a module copying its own sheet would give: for Module1 it is
        // "Sheets(Module1).Copy". The name must be that of the module under evaluation.
        char wanted[kTextMax + 1] = "Sheets(";
        Append(wanted, module);
        Append(wanted, ").Copy");
        return module[0] && Equal(text, wanted) && Starts(ArgText(d, 0), "Workbooks(PERSONAL.XLS).Sheets")
                   ? Replicates(d, 51)
                   : 1;
    }
    if (Equal(text, "Application.VBE.ActiveVBProject.VBComponents.Export") ||
        Equal(text, "ActiveDocument.VBProject.VBComponents.Item.Export")) {
        // An export alone is no hit. Flag 43 records it for the import tests below and in
        // instruction class 17, so the export must be evaluated before the import.
        if (Arg(d, 0)) SetHeuristicFlag(ctx, 43);
        return 1;
    }
    const size_t n = std::strlen(text);
    // The lengths demand at least two characters before the method name, 12 and 7 characters being
    // the names with their dots. The import counts only with an argument and after an export.
    if ((n > 12 && Ends(text, ".AddFromFile")) || (n > 8 && Ends(text, ".Import"))) {
        return Arg(d, 0) && TestHeuristicFlag(ctx, 43) == 1 ? Replicates(d, 53) : 1;
    }
    if (Equal(text, "Kill")) {
        const char* a = ArgText(d, 0);
        if (a) {
            // The first dot after the first character decides: "*.DOC" and "C:A*.XLS" are hits
            // because a star stands before it, "C:A.DOC" is not. Starting at 1 keeps a[i - 1]
            // inside the text.
            for (int i = 1; i < 50 && a[i]; ++i)
                if (a[i] == '.') return a[i - 1] == '*' ? Replicates(d, 52) : 1;
        }
        return 1;
    }
    return 0;
}

// ---- the instruction ----------------------------------------------------------

// Pops the object value of a member access: its text and ".".
void PopObject(DocumentState* d, char* text) {
    VbaValue obj;
    // An object that is a number is taken off the stack as well but adds nothing to the text.
    if (Pop(d, &obj) && obj.isString) {
        Append(text, obj.text);
        Append(text, ".");
    }
}

// The strings of `count` popped arguments in push order, joined by ','.
void PopArguments(DocumentState* d, AvU32 count, char* joined) {
    VbaValue args[kVbaStackValues];
    AvU32 got = 0;
    for (; got < count && got < kVbaStackValues && Pop(d, &args[got]); ++got) {
    }
    joined[0] = 0;
    bool first = true;
    // The arguments were popped last first, so walking back restores their push order. Numbers are
    // left out together with their comma: "A", 1, "B" gives "A,B".
    for (AvU32 i = got; i-- > 0;) {
        if (!args[i].isString) continue;
        if (!first) Append(joined, ",");
        Append(joined, args[i].text);
        first = false;
    }
}

}  // namespace

// Applies one instruction to the stack and variables and returns its length in bytes, or one of
// kVbaPattern, kVbaCall and kVbaEndProcedure, which the caller tests before it uses the result as
// a length. Member names build up as text: loading ActiveWorkbook and then its member Name leaves
// "ActiveWorkbook.Name", an indexed WorkBooks turns that into "WorkBooks(ActiveWorkbook.Name)",
// and a call of SaveAs on it gives CallPatterns the text it compares.
AvU32 EvaluateVbaInstruction(DocumentState* d, const AvU8* code, AvU32 avail) {
    // The result is at least 1 even for no bytes, so a caller that adds it up always advances.
    if (avail < 2) return avail ? avail : 1;
    AvBuffer* ctx = d->ctx;
    MacroRecord& rec = d->record;
    MacroHeuristicsState& h = H(d);
    const AvU8 op = rec.format == 2 ? TranslateFormat2Opcode(code[0]) : code[0];
    const VbaOpcode& info = VbaOpcodeInfo(op);
    // The low four bits of the layout count the operands and the next groups of four bits give
    // their kinds. Two bytes for the opcode word are counted first, then up to three operands by
    // kind; some classes below add to this or replace it.
    const unsigned operands = info.layout & 0xF;
    AvU32 length = 2;
    for (unsigned i = 0; i < operands && i < 3; ++i) length += VbaOperandSize((info.layout >> (4 + 4 * i)) & 0xF);
    const unsigned kind1 = operands ? (info.layout >> 4) & 0xF : 15;
    const AvU16 operand1 = avail >= 4 ? ReadU16LE(code + 2) : 0;
    const AvU16 argCount = operands >= 2 && avail >= 6 ? ReadU16LE(code + 4) : 0;
    char text[kTextMax + 1] = "";
    char name[kNameMax + 1];

    switch (info.cls) {
    case 2: {
        VbaValue r, l;
        if (!Pop(d, &r)) break;
        if (!Pop(d, &l)) break;
        // The right operand was popped first. For these two opcodes a text on the left decides
        // that texts are joined: "Application.StartupPath" and "\A.XLS" become one path, while a
        // number on the right is left out. A number on the left is added instead.
        if (op == 0x0B || op == 0x11) {
            if (l.isString) {
                CopyText(text, sizeof text, l.text);
                if (r.isString) Append(text, r.text);
                PushText(d, text);
            } else {
                if (r.isString) {
                    r.text[0] = 0;
                    r.length = 0;
                }
                r.number += l.number;
                Push(d, r);
            }
        } else {
            // Other operations are not computed; the right operand stands for the result.
            Push(d, r);
        }
        break;
    }
    case 3:
    case 9:
    case 23: {
        const bool withObject = op == 0x21 || op == 0x22;
        if (withObject) PopObject(d, text);
        if (!withObject && kind1 == 0) {
            // A variable that already has a value replaces its name here, so a path or object kept
            // in a variable still reaches the patterns. One not yet assigned falls through and is
            // pushed as its name.
            if (VbaVariable* v = FindVar(d, operand1, false)) {
                Push(d, ValueOf(*v));
                break;
            }
        }
        if (kind1 == 1 || kind1 == 9 || (kind1 >= 10 && kind1 != 15)) {
            PushNumber(d, 1);
            break;
        }
        if (!(kind1 >= 3 && kind1 <= 5) && kind1 != 15) {
            IdentifierName(d, operand1, name);
            Append(text, name);
        }
        PushText(d, text);
        break;
    }
    case 4:
    case 10:
        // These opcodes store the top value in a variable, creating it when needed. The others of
        // both classes just take two values off and change no variable.
        if (op == 0x27 || op == 0x2E || op == 0x39 || op == 0x3A) {
            VbaValue v;
            if (Pop(d, &v)) Assign(FindVar(d, operand1, true), v);
        } else {
            PopN(d, 2);
        }
        break;
    case 5:
    case 6:
    case 11:
    case 12: {
        const bool noObject = op == 0x24 || op == 0x2B || op == 0x37 || op == 0x38 || op == 0x3B || op == 0x3C;
        // The object lies on top of the arguments, so it has to come off before PopArguments.
        if (!noObject) PopObject(d, text);
        VbaVariable* var = kind1 == 0 ? FindVar(d, operand1, false) : nullptr;
        if (!var && kind1 != 15) {
            AvU32 line;
            // Returns before the arguments are popped, so the called procedure finds them on the
            // stack and takes them over in class 26. A variable of the same identifier takes
            // precedence over the procedure.
            if (IsProcedure(d, operand1, &line)) {
                h.callTarget = AvI32(line);
                return kVbaCall;
            }
            IdentifierName(d, operand1, name);
            Append(text, name);
        }
        char joined[kTextMax + 1];
        PopArguments(d, argCount, joined);
        // Only these two collections keep their index in the text, because the patterns compare
        // it; for other names the arguments are dropped.
        if (Equal(text, "WorkBooks") || Equal(text, "Sheets")) {
            Append(text, "(");
            Append(text, joined);
            Append(text, ")");
        }
        if (info.cls == 5 || info.cls == 11) {
            // A read of an indexed variable gives the value of the whole variable and a write
            // below replaces it, so all elements share one value.
            if (var) Push(d, ValueOf(*var));
            else PushText(d, text);
        } else if (kind1 == 0) {
            VbaValue v;
            if (Pop(d, &v)) Assign(FindVar(d, operand1, true), v);
        }
        break;
    }
    case 15: {
        if (op == 0x42 || op == 0x43) PopObject(d, text);
        IdentifierName(d, operand1, name);
        Append(text, name);
        // The arguments must still be on the stack here, since CallPatterns reads them by their
        // distance from the top; they are popped afterwards.
        const AvU32 r = CallPatterns(d, text);
        if (r == kVbaPattern) return kVbaPattern;
        PopN(d, argCount);
        break;
    }
    case 16:
        if (op == 0x66 || op == 0x6C) return kVbaEndProcedure;
        break;
    case 17: {
        const char* a = ArgText(d, 0);
        // Works in two steps and only after an export: "NormalTemplate.VBProject" sets flag 44,
        // and a later "VBComponents.Import" is then a hit. The text is read before the pop below.
        if (op == 0xED && TestHeuristicFlag(ctx, 43) == 1 && a) {
            if (TestHeuristicFlag(ctx, 44) != 1) {
                if (Equal(a, "NormalTemplate.VBProject")) SetHeuristicFlag(ctx, 44);
            } else if (Equal(a, "VBComponents.Import")) {
                return Replicates(d, 53);
            }
        }
        PopN(d, 1);
        break;
    }
    case 18: PopN(d, 2); break;
    case 19: PopN(d, 3); break;
    case 20: PopN(d, 4); break;
    case 21: PopN(d, 255); break;
    case 35:
        PopN(d, info.pops);
        PushNumber(d, 0);
        break;
    case 37: PopN(d, AvU32(operand1) + 1); break;
    case 25: PopN(d, op == 0x8E ? 4 : 3); break;
    case 32:
        length += 4;
        PopN(d, 1);
        break;
    case 26: {
        const AvU32 r = operand1;
        // The first test keeps rec.l - 32 from wrapping below zero; the second keeps r at least 32
        // bytes short of the code area's end.
        if (rec.l < 32 || r > rec.l - 32) break;
        AvU8 count;
        if (!ReadStreamAt(d, &rec.module, rec.a + r + 59, &count, 1) || count == 0) break;
        const AvU32 take = count < 5 ? count : 5;
        // Takes over at most five parameters, from the last to the first, because the last
        // argument is on top. With two parameters, the identifier at r + 102 gets the top value
        // and the one at r + 70 the next. When the stack runs out, the variable is still created.
        for (AvU32 i = take; i-- > 0;) {
            AvU8 b[2];
            if (!ReadStreamAt(d, &rec.module, rec.a + r + 70 + 32 * i, b, 2)) break;
            VbaValue v{};
            if (Pop(d, &v)) Assign(FindVar(d, ReadU16LE(b), true), v);
            else FindVar(d, ReadU16LE(b), true);
        }
        break;
    }
    case 27:
        if (op == 0xAD) {
            length += 2;
            PushNumber(d, operand1);
        } else if (op == 0xAE) {
            if (avail < 4) return avail;
            // The low byte gives the text's length, so it fits the buffer of 256. Zero bytes
            // become spaces, as they would otherwise end the text early. The length grows by the
            // full count even when the window cut the text: "*.DOC" adds 2 + 5, and 1 more when a
            // zero byte follows.
            const AvU32 count = operand1 & 0xFF;
            AvU32 i = 0;
            for (; i < count && 4 + i < avail; ++i) text[i < kTextMax ? i : kTextMax - 1] = code[4 + i] ? char(code[4 + i]) : ' ';
            text[count < kTextMax ? count : kTextMax] = 0;
            const AvU32 pad = 4 + count < avail && code[4 + count] == 0 ? 1 : 0;
            length += 2 + count + pad;
            PushText(d, text);
        } else {
            PushNumber(d, code[1] ? 1 : 0);
        }
        break;
    case 29: {
        // The word at this position gives the number of bytes after it, and the total replaces the
        // length from the layout: position 4 with the value 10 gives 16.
        const AvU32 at = op == 0xDC ? 2 : 4;
        const AvU32 n = at + 2 <= avail ? ReadU16LE(code + at) : 0;
        length = at + 2 + n;
        break;
    }
    case 22: length += 4; break;
    case 30:
        if (code[1] == 0) length += 2;
        break;
    case 33: length += (avail >= 4 ? ReadU16LE(code + 2) : 0) + 2; break;
    default: break;
    }
    return length;
}

namespace {

// Builds the procedure table from the line table.
void BuildProcedures(DocumentState* d, AvU8 startA, AvU8 startB) {
    MacroRecord& r = d->record;
    MacroHeuristicsState& h = H(d);
    h.procCount = 0;
    // Keeps the line number of each procedure start, so that a call can jump to it. An entry of
    // the line table is 12 bytes with the code offset at 8; a failed read of an entry ends the
    // search, other misfits skip just that line.
    for (AvU32 line = 0; line < r.m && line < kMaxLines && h.procCount < kVbaProcedures; ++line) {
        AvU8 e[12];
        if (!ReadStreamAt(d, &r.module, r.t + 2 + 12 * line, e, 12)) return;
        const AvU32 offset = ReadU32LE(e + 8);
        if (offset >= kNoCode || offset >= r.n) continue;
        // The opcode takes two bytes; its operand r follows.
        AvU8 op[4];
        if (!ReadStreamAt(d, &r.module, r.q + 4 + offset, op, 4)) continue;
        // Translated first, so that one pair of start opcodes serves both formats.
        const AvU8 t = r.format == 2 ? TranslateFormat2Opcode(op[0]) : op[0];
        if (t != startA && t != startB) continue;
        const AvU32 rr = ReadU16LE(op + 2);
        AvU8 b[2];
        if (r.l < 32 || rr > r.l - 32 || !ReadStreamAt(d, &r.module, r.a + rr + 6, b, 2)) continue;
        h.procIdent[h.procCount] = ReadU16LE(b);
        h.procLine[h.procCount] = line;
        ++h.procCount;
    }
}

}  // namespace

// Evaluates the current module line by line and returns 1 as soon as a replication pattern is
// found, 0 otherwise, including when the host asks to stop. Lines count only between a procedure's
// start and its end. One call level is followed by jumping in the line table; the caller and the
// called procedure share the stack and the variables.
int ScanVbaModule(DocumentState* d) {
    AvBuffer* ctx = d->ctx;
    MacroHeuristicsState& h = H(d);
    // Copied before the evaluation and put back at the common exit, whether there was a hit or
    // not.
    h.saved = d->record;
    MacroRecord& r = d->record;
    h.varCount = 0;
    h.stackCount = h.stackBytes = 0;
    h.callTarget = h.returnLine = -1;
    if (!d->container.vba.project.mark) return 0;
    BuildProcedures(d, 0x8F, 0x90);
    // These flags link an earlier call with a later one, so they start cleared for each module.
    ClearHeuristicFlag(ctx, 42);
    ClearHeuristicFlag(ctx, 43);
    ClearHeuristicFlag(ctx, 44);
    const AvU8 procStart = r.format == 2 ? kProcStart2 : kProcStart1;
    bool inProcedure = false;
    int result = 0;
    AvU32 line = 0;
    // The count of evaluated lines, not the line number, limits the loop: a procedure that calls
    // itself jumps back in the table and would otherwise keep it running.
    for (AvU32 lines = 0; line < r.m && lines < kMaxLines;) {
        if (lines % kLineBatch == 0 && HostAsksStop(d, kPollModule)) break;
        ++lines;
        AvU8 e[12];
        if (!ReadStreamAt(d, &r.module, r.t + 2 + 12 * line, e, 12)) break;
        const AvU32 codeLength = ReadU16LE(e + 4), offset = ReadU32LE(e + 8);
        AvU32 nextLine = line + 1;
        if (offset < kNoCode && offset < r.n && codeLength >= 2 && codeLength <= kMaxCodeLength) {
            // Values do not pass from one line to the next, except during a call, when the stack
            // carries the arguments.
            if (h.returnLine < 0) h.stackCount = h.stackBytes = 0;
            AvU8 code[kInstructionBytes];
            AvU8 first = 0;
            ReadStreamAt(d, &r.module, r.q + 4 + offset, &first, 1);
            // Sets the macro name to module, dot and procedure; CallPatterns takes the module's
            // name from it through ModulePart. A called procedure does not change the name,
            // because the scan is already inside one.
            if (!inProcedure && first == procStart) {
                inProcedure = true;
                AvU8 op[4];
                char display[256] = "", procedure[256] = "";
                if (ReadStreamAt(d, &r.module, r.q + 4 + offset, op, 4))
                    ReadVbaProcedureName(d, ReadU16LE(op + 2), procedure, sizeof procedure);
                ReadVbaIdentifier(d, r.nameIndex, display, sizeof display);
                CopyText(d->info.name, sizeof d->info.name, display);
                const size_t n = std::strlen(d->info.name);
                if (n + 1 < sizeof d->info.name) {
                    d->info.name[n] = '.';
                    CopyText(d->info.name + n + 1, sizeof d->info.name - n - 1, procedure);
                }
            }
            // An instruction needs two bytes, so a single byte left at the end of the line is
            // ignored.
            for (AvU32 used = 0; inProcedure && used + 1 < codeLength;) {
                const AvU32 at = r.q + 4 + offset + used;
                const AvU32 left = r.q + 4 + r.n - at;
                const AvU32 n = left < kInstructionBytes ? left : kInstructionBytes;
                if (n == 0 || !ReadStreamAt(d, &r.module, at, code, n)) break;
                const AvU32 res = EvaluateVbaInstruction(d, code, n);
                if (res == kVbaPattern) {
                    result = 1;
                    goto done;
                }
                if (res == kVbaCall) {
                    if (h.returnLine < 0 && h.callTarget >= 0 && AvU32(h.callTarget) < r.m) {
                        h.returnLine = AvI32(line + 1);
                        nextLine = AvU32(h.callTarget);
                    } else {
                        h.callTarget = h.returnLine = -1;
                    }
                    break;
                }
                if (res == kVbaEndProcedure) {
                    // The end of a called procedure goes back to the line after the call and keeps
                    // the variables. Otherwise the outer procedure is over: its variables are
                    // dropped and lines are skipped until the next start.
                    if (h.returnLine >= 0) {
                        nextLine = AvU32(h.returnLine);
                        h.returnLine = -1;
                        h.callTarget = -1;
                    } else {
                        ReleaseVariables(d);
                        inProcedure = false;
                    }
                    break;
                }
                // A length beyond the line's code means the instruction was not understood, so the
                // rest of the line is given up.
                if (res > codeLength) break;
                used += res;
            }
        }
        line = nextLine;
        // Right after a jump into a procedure the return line is set and the stack is kept; after
        // the way back it is cleared again.
        if (h.returnLine < 0) h.stackCount = h.stackBytes = 0;
    }
done:
    ReleaseVariables(d);
    d->record = h.saved;
    return result;
}

}  // namespace av
