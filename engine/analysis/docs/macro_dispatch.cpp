// The container walk and the dispatch of the macro operations by kind.
#include <cctype>
#include <cstring>

#include "bytes.h"
#include "excel5.h"
#include "macro_heuristics.h"
#include "macros.h"
#include "matcher.h"
#include "notify.h"
#include "ole2.h"
#include "vba.h"
#include "word6.h"

namespace av {

namespace {

// Word document formats.
constexpr AvU16 kWordFormat = 0xA5DC;
// Any of these three format words classifies a WordDocument stream as kKindWordVariant, which has
// its own way of opening the macro table and of deleting a macro.
constexpr AvU16 kVariantFormats[] = {0xA699, 0xA697, 0x8099};
// Macro texts of this length or less are not matched.
constexpr AvU32 kShortestText = 15;
// Other kinds' macro streams are matched this far from the text's offset.
constexpr AvU32 kMacroStreamReach = 65536;
// DeleteAllMacros removes at most this many macros.
constexpr int kMaxDeletions = 512;
constexpr AvU16 kPollNextMacro = 2;
constexpr AvU16 kPollDelete = 0;

// The kinds DeleteAllMacros accepts. kKindOutlook, kKindOle1 and a kind of 0, as a lone workbook
// stream has, are refused.
bool IsMacroKind(char k) {
    return k == kKindWord || k == kKindWordVariant || k == kKindExcel5 || k == kKindWord97 || k == kKindExcel97;
}

// Empties the container state but carries the walk's position over. Without it the next call of
// NextMacroContainer would begin at the first directory entry again and return the same container.
void ClearContainer(DocumentState* d) {
    ContainerState& c = d->container;
    const bool started = c.walkStarted;
    const AvU32 id = c.walkId, steps = c.walkSteps;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.walkStarted = started;
    c.walkId = id;
    c.walkSteps = steps;
}

}  // namespace

// A stop is sticky: once objectStatus holds the bit, later calls return true without polling the
// host again, and HostStopped reports it too.
bool HostAsksStop(DocumentState* d, AvUPtr value) {
    AvBuffer* ctx = d->ctx;
    if (HostStopped(d)) return true;
    if (PollHost(ctx, value) != AV_STATUS_STOPPED) return false;
    ctx->objectStatus |= AV_STATUS_STOPPED;
    return true;
}

bool HostStopped(const DocumentState* d) { return (d->ctx->objectStatus & AV_STATUS_STOPPED) != 0; }

bool DocEqualNoCase(const char* a, const char* b) { return NamesEqual(a, b); }

// An empty prefix matches any text. If s ends before the prefix does, its terminator counts as a
// difference, so nothing behind it is read.
bool DocStartsNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (!*s || std::toupper(static_cast<unsigned char>(*s)) != std::toupper(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Returns the node's macro kind, or 0 for none. The workbook streams "Book" and "WorkBook" return
// 0 but set *secondary, so NextMacroContainer still stops at them.
char ClassifyMacroContainer(DocumentState* d, const DirectoryNode* node, char* secondary) {
    *secondary = 0;
    const char* n = node->name;
    if (NamesEqual(n, "WordDocument")) {
        // The format word is read through a copy with its position and cursor reset, which leaves
        // the caller's node as it was. If two bytes can't be read, the stream has no kind.
        DirectoryNode s = *node;
        AvU8 b[2];
        s.position = 0;
        s.cursorSector = s.cursorOrdinal = kEndOfChain;
        if (!ReadStreamAt(d, &s, 0, b, 2)) return 0;
        const AvU16 format = ReadU16LE(b);
        if (format == kWordFormat) return kKindWord;
        for (AvU16 f : kVariantFormats)
            if (format == f) return kKindWordVariant;
        return 0;
    }
    if (NamesEqual(n, "VBAPROJECT")) return (node->type & kTypeHoldsChildren) && node->type != kEntryRoot ? kKindExcel5 : 0;
    // nameLength counts the bytes of the UTF-16 name with its terminator, so "Macros" needs 14: 6
    // + 1 == 14 / 2. A name that goes on after an embedded zero is longer and is refused.
    if (NamesEqual(n, "Macros")) return std::strlen(n) + 1 == node->nameLength / 2u ? kKindWord97 : 0;
    if (NamesEqual(n, "VBAPROJECTCUR")) return kKindExcel97;
    if (NamesEqual(n, "AttachContents")) return kKindOutlook;
    if (NamesEqual(n, "Book")) {
        *secondary = kKindExcel5;
        return 0;
    }
    if (NamesEqual(n, "WorkBook")) {
        *secondary = kKindExcel97;
        return 0;
    }
    if (NamesEqual(n, "Ole10Native")) return kKindOle1;
    return 0;
}

// Stops at the next entry with a primary or a secondary kind. While containerActive is false the
// walk starts at the first entry; the end of the walk clears the flag, so a call after a false
// result starts over.
bool NextMacroContainer(DocumentState* d) {
    ContainerState& c = d->container;
    if (!d->containerActive) {
        std::memset(static_cast<void*>(&c), 0, sizeof c);
    }
    DirectoryCursor cursor{c.walkStarted, c.walkId, c.walkSteps};
    DirectoryNode node;
    while (NextDirectoryEntry(d, &cursor, &node) == 0) {
        // Saved for every entry, also the skipped ones, so that the next call resumes behind the
        // entry this one returns. ClearContainer keeps these three fields.
        c.walkStarted = cursor.started;
        c.walkId = cursor.id;
        c.walkSteps = cursor.steps;
        ClearContainer(d);
        char secondary = 0;
        const char kind = ClassifyMacroContainer(d, &node, &secondary);
        if (!kind && !secondary) continue;
        // These four kinds are found as single streams and become the main stream; the other
        // primary kinds are kept as a storage.
        if (kind == kKindWord || kind == kKindWordVariant || kind == kKindOutlook || kind == kKindOle1) {
            c.main = node;
            c.hasMain = true;
        } else if (kind) {
            c.storage = node;
            c.hasStorage = true;
        }
        c.kind = kind;
        c.secondary = secondary;
        c.mainScanned = false;
        // Excel containers also need the workbook stream. For a secondary kind the node is that
        // stream; for a project it is looked up beside it in the parent storage, such as WorkBook
        // beside VBAPROJECTCUR. If it can't be opened, hasMain stays false and ScanContainerStream
        // has nothing to match.
        if (kind == kKindExcel97 || kind == kKindExcel5 || secondary) {
            if (!kind) {
                c.main = node;
                c.hasMain = true;
            } else {
                DirectoryNode parent;
                if (GetParentStorage(d, &parent, &node) &&
                    OpenStream(d, &c.main, &parent, kind == kKindExcel97 ? "WorkBook" : "Book"))
                    c.hasMain = true;
            }
        }
        c.main.position = 0;
        c.main.cursorSector = c.main.cursorOrdinal = kEndOfChain;
        d->containerActive = true;
        return true;
    }
    c.walkStarted = cursor.started;
    c.walkId = cursor.id;
    c.walkSteps = cursor.steps;
    d->containerActive = false;
    return false;
}

int OpenMacroList(DocumentState* d) {
    switch (d->container.kind) {
    case kKindWord: return OpenWordMacroTable(d, false);
    case kKindWordVariant: return OpenWordMacroTable(d, true);
    case kKindExcel5: return OpenExcelProject(d) == 0 ? kMacroOk : kMacroUnreadable;
    case kKindWord97: return OpenWord97MacroList(d);
    case kKindExcel97: return OpenExcel97MacroList(d);
    default: return kMacroError;
    }
}

// A null result can mean the end of the list, a kind without macros or a stop by the host. Callers
// tell the stop apart with HostStopped, as DeleteAllMacros does.
MacroInfo* NextMacro(DocumentState* d) {
    MacroInfo* info = nullptr;
    switch (d->container.kind) {
    case kKindWord:
    case kKindWordVariant: info = NextWordMacro(d); break;
    case kKindExcel5: info = NextExcelModule(d); break;
    case kKindWord97:
    case kKindExcel97: info = NextVbaModule(d); break;
    default: return nullptr;
    }
    if (info && HostAsksStop(d, kPollNextMacro)) return nullptr;
    return info;
}

// The host is asked before anything is altered, so a stop leaves d->changed alone. After that the
// document counts as changed whatever the deletion returns.
int DeleteMacro(DocumentState* d, const char* name) {
    if (HostAsksStop(d, kPollDelete)) return kMacroStopped;
    d->changed = true;
    switch (d->container.kind) {
    case kKindWord: return DeleteWordMacro(d, name);
    case kKindWordVariant: return DeleteVariantMacro(d, name);
    case kKindExcel5: {
        const size_t n = std::strlen(name);
        // A name with ".*" stands for a whole Excel 5 module, the form GetCurrentMacroName gives.
        // "Module1.*" has 9 characters, so module[7] becomes the terminator and "Module1" is left.
        // The bound keeps that write inside the array for longer names.
        if (n >= 2 && std::strstr(name, ".*")) {
            char module[256];
            CopyText(module, sizeof module, name);
            if (n - 2 < sizeof module) module[n - 2] = 0;
            return DeleteExcelModule(d, module);
        }
        return DeleteExcelProcedure(d, name);
    }
    case kKindWord97:
    case kKindExcel97: return DeleteVbaModule(d, name);
    default: return kMacroOk;
    }
}

int DeleteAllMacros(DocumentState* d) {
    if (!d->containerActive || !IsMacroKind(d->container.kind)) return kMacroError;
    d->changed = true;
    for (int i = 0; i < kMaxDeletions; ++i) {
        if (!NextMacro(d)) {
            if (HostStopped(d)) return kMacroStopped;
            break;
        }
        char name[256];
        GetCurrentMacroName(d, name, sizeof name);
        if (!name[0]) return kMacroError;
        // A Word 97 name is cut at its first dot: "Module1.AutoOpen" becomes "Module1.*". The 3 is
        // the room for the dot, the asterisk and the terminator.
        if (d->container.kind == kKindWord97) {
            char* dot = std::strchr(name, '.');
            if (dot && size_t(dot - name) + 3 <= sizeof name) std::strcpy(dot, ".*");
        }
        // Read before the deletion, so the test at the end of the loop uses what NextMacro left in
        // the record.
        const bool last = d->record.last;
        const int r = DeleteMacro(d, name);
        if (r == kMacroError) return kMacroError;
        // A macro that is not found ends the loop as a success; an error, a stop and a protected
        // project go back to the caller.
        if (r == kMacroNotFound) break;
        if (r == kMacroStopped || r == kMacroProtected) return r;
        if (last) break;
    }
    return kMacroOk;
}

int CleanTemplateAfterRemoval(DocumentState* d) {
    switch (d->container.kind) {
    case kKindWord:
    case kKindWordVariant: return ClearCustomizations(d);
    case kKindWord97: return ClearToolbarCustomizations(d);
    default: return kMacroError;
    }
}

int FinishMacroRemoval(DocumentState* d) {
    switch (d->container.kind) {
    case kKindWord:
    case kKindWordVariant: return EmptyWordMacroTable(d);
    case kKindExcel5: return DisableProjectRecord(d);
    case kKindWord97: return EmptyWord97MacroTable(d);
    case kKindExcel97: return DisableWorkbookVbaProject(d);
    default: return kMacroError;
    }
}

// The WordBasic walk relies on ScanMacroText having run for the current macro: it leaves the
// decoded text in workData and its length in wordTextLength.
int RunMacroHeuristics(DocumentState* d) {
    switch (d->container.kind) {
    case kKindWord:
    case kKindWordVariant: return ScanWordBasicMacro(d, d->ctx->workData, d->heur.wordTextLength);
    case kKindWord97:
    case kKindExcel97: return d->record.skipCompiled || d->record.l == 0 ? 0 : ScanVbaModule(d);
    default: return 0;
    }
}

// The result is emptied first, so a module name that can't be read leaves "", which
// DeleteAllMacros answers with kMacroError.
void GetCurrentMacroName(DocumentState* d, char* out, size_t size) {
    out[0] = 0;
    switch (d->container.kind) {
    case kKindOutlook: CopyText(out, size, "OutLook Attachment"); return;
    case kKindExcel5: {
        char display[257];
        if (ReadModuleDisplayName(d, d->record.nameIndex, display, sizeof display) != 0) return;
        CopyText(out, size, display);
        const size_t n = std::strlen(out);
        if (n + 2 < size) std::strcpy(out + n, ".*");
        return;
    }
    default: CopyText(out, size, d->info.name); return;
    }
}

void ResetMacroIteration(DocumentState* d) {
    std::memset(static_cast<void*>(&d->record), 0, sizeof d->record);
    std::memset(static_cast<void*>(&d->info), 0, sizeof d->info);
}

// Walks from the start to the container with this number, counted from 1, and opens its macro
// list. A container with only a secondary kind has no list and succeeds without one, as does
// ordinal 0, which moves to no container.
int ReopenMacroContainer(DocumentState* d, AvU16 ordinal) {
    d->containerActive = false;
    std::memset(static_cast<void*>(&d->container), 0, sizeof d->container);
    ResetMacroIteration(d);
    for (AvU16 i = 0; i < ordinal; ++i)
        if (!NextMacroContainer(d)) return kMacroError;
    if (d->container.kind && OpenMacroList(d) != kMacroOk) return kMacroError;
    return kMacroOk;
}

const char* ScanMacroText(DocumentState* d) {
    MacroInfo& info = d->info;
    AvBuffer* ctx = d->ctx;
    // Cleared ahead of every return, so RunMacroHeuristics can't walk the text of an earlier
    // macro.
    d->heur.wordTextLength = 0;
    const char kind = d->container.kind;
    if (kind == kKindWord97 || kind == kKindExcel97) {
        // A module's compiled text, and its source: an application that
        // compiles the project again runs what the source says.
        if (info.hasStream && !d->record.skipCompiled && info.length > kShortestText) {
            const AvU32 reach = info.length < kMacroStreamReach ? info.length : kMacroStreamReach;
            if (const char* name = ScanStreamRange(d, &info.stream, info.offset, reach)) return name;
        }
        return ScanVbaModuleSource(d);
    }
    if (!info.hasStream || info.length <= kShortestText) return nullptr;
    if (kind == kKindWord || kind == kKindWordVariant) {
        AvU8* text = ctx->workData;
        const AvU32 want = info.length < ctx->workDataSize ? info.length : ctx->workDataSize;
        SeekStream(d, &info.stream, info.offset, kSeekFromStart);
        const AvU32 got = ReadStream(d, &info.stream, text, want);
        // Zeroes everything from the end of the text to 256 bytes past workDataSize, so no rest of
        // an earlier text follows this one. workData must therefore hold at least workDataSize +
        // 256 bytes.
        std::memset(text + got, 0, ctx->workDataSize - got + 256);
        if (got == 0) return nullptr;
        // Decoded in place before the match, so that both the signatures and the later heuristic
        // walk see the plain text.
        DecodeMacroText(text, got, info.key);
        d->heur.wordTextLength = got;
        ctx->sig.object.scanPointer = text;
        ctx->sig.object.bufferOffset = 0;
        return MatchSignatures(ctx, AvU16(got), 0);
    }
    const AvU32 reach = info.length < kMacroStreamReach ? info.length : kMacroStreamReach;
    return ScanStreamRange(d, &info.stream, info.offset, reach);
}

const char* ScanContainerStream(DocumentState* d) {
    ContainerState& c = d->container;
    if (!c.hasMain || c.mainScanned) return nullptr;
    // Set before the match, so the stream is matched once per container however often this is
    // called; NextMacroContainer clears it for the next one.
    c.mainScanned = true;
    return ScanStreamRange(d, &c.main, 0, c.main.size);
}

}  // namespace av
