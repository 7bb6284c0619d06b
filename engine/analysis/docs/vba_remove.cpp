// Removing a module from an Office 97 VBA project, and the project's
// workbook record.
#include <cstring>
#include <initializer_list>

#include "biff.h"
#include "context.h"
#include "bytes.h"
#include "excel5.h"
#include "macros.h"
#include "ole2.h"
#include "vba.h"

namespace av {

namespace {

constexpr AvU32 kMaxLine = 512;
constexpr AvU32 kMaxSheetBody = 508;
constexpr AvU8 kSheetTypeModule = 6;
constexpr AvU16 kProjectDisabled = 0x0040;

bool Protected(DocumentState* d) {
    const ContainerState& c = d->container;
    return c.word.protectedDoc || c.vba.protectedDoc;
}

// Blanks the module's line in the "PROJECT" stream.
int RemoveProjectLines(DocumentState* d, const char* display) {
    DirectoryNode project;
    if (!OpenStream(d, &project, &d->container.storage, "PROJECT")) return 0;
    AvU8 line[kMaxLine + 2];
    AvU32 at = 0;
    while (at < project.size) {
        const AvU32 n = project.size - at < sizeof line ? project.size - at : AvU32(sizeof line);
        if (!ReadStreamAt(d, &project, at, line, n)) return 0;
        AvU32 end = 0;
        while (end + 1 < n && !(line[end] == '\r' && line[end + 1] == '\n')) ++end;
        if (end + 1 >= n || end > kMaxLine) return 0;  // no line end within 512 bytes
        AvU32 i = 0;
        while (i < end && line[i] == ' ') ++i;
        for (const char* prefix : {"Module=", "BaseClass="}) {
            const AvU32 k = AvU32(std::strlen(prefix));
            if (end - i >= k && std::memcmp(line + i, prefix, k) == 0) {
                i += k;
                break;
            }
        }
        AvU32 j = i;
        while (j < end && line[j] != ' ' && line[j] != '=') ++j;
        const size_t wanted = std::strlen(display);
        if (j - i == wanted && std::memcmp(line + i, display, wanted) == 0) {
            std::memset(line, ' ', end);
            if (!WriteStreamAt(d, &project, at, line, end)) return -1;
        }
        at += end + 2;
    }
    return 0;
}

struct RemoveRequest {
    const char* name;
    int result;
    bool found;
    // The stream names removed so far: records that name one again (the
    // two lists, or a project naming a module many times) remove it once.
    EntryName done[16];
    AvU32 doneCount;
};

bool SameName(const EntryName& a, const EntryName& b) {
    return a.count == b.count && std::memcmp(a.units, b.units, a.count * sizeof a.units[0]) == 0;
}

// True when the module stream holds the compiled empty module followed by
// zeros already (a module this repair removed before).
bool HoldsCleanModule(DocumentState* d, DirectoryNode* module) {
    const AvU32 n = module->size < kCleanModuleSize ? module->size : kCleanModuleSize;
    AvU8 buf[1024];
    for (AvU32 at = 0; at < module->size;) {
        const AvU32 k = module->size - at < sizeof buf ? module->size - at : AvU32(sizeof buf);
        if (!ReadStreamAt(d, module, at, buf, k)) return false;
        for (AvU32 i = 0; i < k; ++i)
            if (buf[i] != (at + i < n ? CleanModuleImage()[at + i] : 0)) return false;
        at += k;
    }
    return true;
}

// Overwrites the module with the compiled empty module, unlinks the
// "__SRP_" caches that are there, and hides the module's sheet (Excel) or
// blanks its project line and unlinks its stream (Word). 0, -2 protected,
// -1 when a read or a write fails: the repair then fails whole.
int RemoveVbaModule(DocumentState* d, const EntryName& stream, const char* display) {
    ContainerState& c = d->container;
    VbaProject& p = c.vba;
    if (Protected(d)) return kMacroProtected;
    DirectoryNode module;
    const bool present = OpenStreamNamed(d, &module, &p.vbaStorage, stream) != nullptr;
    // A module removed already is not written again.
    if (present && !p.stopMark && !HoldsCleanModule(d, &module)) {
        if (ZeroStreamRange(d, &module, 0, module.size) != 0) return -1;
        const AvU32 n = module.size < kCleanModuleSize ? module.size : kCleanModuleSize;
        if (!WriteStreamAt(d, &module, 0, CleanModuleImage(), n)) return -1;
    }
    char srp[8] = "SRP0";
    for (const char digit : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'}) {
        srp[3] = digit;
        // A cache that is not there is passed over.
        if (DeleteStreamEntry(d, &p.vbaStorage, srp) < 0) return -1;
    }
    char streamText[kMaxEntryNameUnits + 1];
    AvU32 k = 0;
    for (; k < stream.count; ++k) streamText[k] = stream.units[k] < 0x80 ? char(stream.units[k]) : '?';
    streamText[k] = 0;
    const char* shown = display[0] ? display : streamText;
    if (c.kind == kKindExcel97) {
        if (!Protected(d) && c.hasMain && HideModuleSheet(d, &c.main, shown, true) == -1) return -1;
    } else if (c.kind == kKindWord97) {
        if (RemoveProjectLines(d, shown) == -1) return -1;
        if (present && DeleteStreamNode(d, &module) < 0) return -1;
        // The lists still name the stream: this repair's rescan must not
        // take it for a missing module.
        DocumentContext& dc = d->ctx->documents;
        if (present && dc.removedStreamCount < kRemovedStreamsHeld) {
            RemovedStream& x = dc.removedStreams[dc.removedStreamCount++];
            x.storage = p.vbaStorage.id;
            x.count = stream.count;
            std::memcpy(x.units, stream.units, stream.count * sizeof stream.units[0]);
        }
    }
    return 0;
}

// Removes every module of that display name (the project stream and the
// "dir" stream may each list one).
int VisitRemove(DocumentState* d, const EntryName& stream, const char* display, AvU16, void* user) {
    auto* req = static_cast<RemoveRequest*>(user);
    if (!display[0]) return -1;
    if (!DocEqualNoCase(display, req->name)) return 0;
    for (AvU32 k = 0; k < req->doneCount; ++k)
        if (SameName(req->done[k], stream)) return 0;
    if (req->doneCount < sizeof req->done / sizeof req->done[0]) req->done[req->doneCount++] = stream;
    const bool again = req->found;
    req->found = true;
    if (!again && d->container.kind == kKindWord97 && RemoveWord97TableEntries(d, display) == -1) {
        req->result = -1;
        return 1;
    }
    const int r = RemoveVbaModule(d, stream, display);
    if (r != 0) {
        req->result = r == kMacroProtected ? kMacroProtected : -1;
        return 1;
    }
    return 0;
}

struct CodeSum {
    AvU32 sum;
};

// Ends the walk at the first module with code.
int VisitSum(DocumentState* d, const EntryName& stream, const char*, AvU16, void* user) {
    DirectoryNode module;
    if (!OpenStreamNamed(d, &module, &d->container.vba.vbaStorage, stream)) return 0;
    MacroRecord r{};
    if (DeriveModuleLayout(d, &module, &r)) static_cast<CodeSum*>(user)->sum += r.hasCodeWord;
    return static_cast<CodeSum*>(user)->sum != 0 ? 1 : 0;
}

}  // namespace

int OpenExcel97MacroList(DocumentState* d) {
    if (OpenVbaProject(d) != 0) return kMacroUnreadable;
    ContainerState& c = d->container;
    DirectoryNode parent;
    if (GetParentStorage(d, &parent, &c.storage) && OpenStream(d, &c.main, &parent, "WorkBook")) c.hasMain = true;
    return kMacroOk;
}

int DeleteVbaModule(DocumentState* d, const char* name) {
    if (d->container.vba.swapped) return -1;
    const char* dot = std::strchr(name, '.');
    if (!dot) return kMacroNotFound;
    char module[256];
    const size_t k = size_t(dot - name) < sizeof module - 1 ? size_t(dot - name) : sizeof module - 1;
    std::memcpy(module, name, k);
    module[k] = 0;
    RemoveRequest req{module, 0, false, {}, 0};
    const int w = WalkVbaModules(d, VisitRemove, &req);
    if (req.found && req.result != 0) return req.result;
    // A walk that could not read every record may have left a module of
    // that name in place.
    if (w < 0) return -1;
    return req.found ? 0 : kMacroNotFound;
}

int DisableWorkbookVbaProject(DocumentState* d) {
    ContainerState& c = d->container;
    CodeSum sum{0};
    WalkVbaModules(d, VisitSum, &sum);
    if (sum.sum != 0) return 0;
    if (!c.hasMain) return -1;
    DirectoryNode* book = &c.main;
    AvU32 at = 0;
    for (AvU32 guard = 0; guard < book->size; ++guard) {
        BiffRecord rec;
        if (!ReadBiffRecord(d, book, at, &rec) || rec.number == kBiffEof) return 0;
        if (rec.number == kBiffFilePass) {
            c.vba.protectedDoc = true;
            return 0;
        }
        if (rec.number == kBiffBoundSheet) {
            if (rec.length > kMaxSheetBody) return -1;
            AvU8 body[kMaxSheetBody];
            if (!ReadStreamAt(d, book, rec.body(), body, rec.length)) return -1;
            // Only the sheet type of a module sheet changes: nothing else
            // is written, so a repair whose last writes would only rewrite
            // what is there is whole without them.
            const AvU8 worksheet = 0;
            if (rec.length > 5 && body[5] == kSheetTypeModule && !WriteStreamAt(d, book, rec.body() + 5, &worksheet, 1))
                return -1;
        } else if (rec.number == kBiffObProj) {
            if (!WriteBiffNumber(d, book, rec, kProjectDisabled)) return -1;
        }
        at = rec.next();
    }
    return 0;
}

}  // namespace av
