// INT 21h and INT 13h as the emulated program sees them: answers from a
// small fake world, and heuristic flags for what the program tries.
#include <cstring>

#include "bytes.h"
#include "dosint.h"
#include "heuristics.h"
#include "machine.h"

namespace av {

namespace {

// Has to equal the INT 21h offset that InitEmulatedInterruptTable installs, because EmulateDosCall
// compares the live vector with it.
constexpr AvU16 kInt21Handler = 0x0200;
constexpr AvU16 kPspSegment = 0x1000;
constexpr AvU16 kDefaultDtaOffset = 0x0080;
constexpr AvU16 kDtaBytes = 144;
// The name field starts at 0x1E and takes 11 bytes, "SAXPLE.COM" and its zero, so the entry ends
// at 0x29.
constexpr AvU32 kDtaEntryEnd = 0x1E + 11;  // the found name is the last field written
constexpr AvU16 kBaitFileSize = 0x2711;
constexpr AvU16 kBaitFarSeek = 0x0457;
constexpr AvU16 kExeBaitHandle = 0x37;
constexpr AvU16 kComBaitHandle = 0x42;
constexpr AvU16 kTopSegment = 0x9000;
// One 16-byte paragraph below segment 0x9000 (linear 0x90000), where DOS keeps the control block
// of the memory that follows.
constexpr AvU32 kTopBlockHeader = 0x8FFF0;
constexpr AvU16 kBaitOpenedBudget = 50;
constexpr int kNameBytes = 80;       // bytes of a file name read from the program
constexpr int kBaitReadMax = 28;     // bytes one read of a bait returns at most
constexpr AvU16 kBaitReadablePositions = 15;

// A view over the interpreter's own arrays: it owns nothing, and each store is seen by the
// emulated program at once. The byte setters keep the other half of the register.
struct Regs {
    AvU16* r;
    AvU16* s;
    AvU8 ah() const { return AvU8(r[0] >> 8); }
    AvU8 al() const { return AvU8(r[0]); }
    void setAl(AvU8 v) { r[0] = AvU16((r[0] & 0xFF00) | v); }
    AvU8 dl() const { return AvU8(r[2]); }
    AvU8 dh() const { return AvU8(r[2] >> 8); }
    void setDl(AvU8 v) { r[2] = AvU16((r[2] & 0xFF00) | v); }
};

// Indexes follow the x86 register encoding, not the alphabet, so BX comes after DX; dl() and dh()
// rely on DX being 2.
enum : int { AX = 0, CX = 1, DX = 2, BX = 3, SI = 6 };
enum : int { ES = 0, DS = 3 };

// Works on the FLAGS copy in ctx, which the caller reloads after the service; the other flag bits
// stay as they are.
void SetCarry(AvBuffer* ctx, bool on) {
    AvU16& f = ctx->emu.regs.flags;
    f = on ? AvU16(f | kFlagCF) : AvU16(f & ~kFlagCF);
}

bool Heuristics(const AvBuffer* ctx) { return ctx->opt.heuristicsOn; }

// A vector is an offset word followed by a segment word, so INT 21h lies at 0x84 and 0x86. These
// read the live table, including changes the program made through AH=25h.
AvU16 VectorOffset(const AvBuffer* ctx, int n) { return ReadU16LE(ctx->emu.lowMemory + 4 * n); }
AvU16 VectorSegment(const AvBuffer* ctx, int n) { return ReadU16LE(ctx->emu.lowMemory + 4 * n + 2); }

// A zero-terminated name from DS:DX (at most kNameBytes - 1 characters).
void ReadName(AvBuffer* ctx, AvU16 segment, AvU16 offset, char* out) {
    // Copies 79 bytes whatever the name's length; bytes behind the name's own zero do no harm, and
    // a longer name is cut at 79 characters by the zero stored next.
    ReadEmulatedBytes(ctx, AvU32(segment) * 16 + offset, reinterpret_cast<AvU8*>(out), kNameBytes - 1);
    out[kNameBytes - 1] = 0;
}

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    // The loop stops at the end of the shorter string, so equality here means both ended together;
    // "SHARE.EX" does not match "SHARE.EXE".
    return *a == *b;
}

bool StartsNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix) {
        char x = *s;
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (x != *prefix) return false;
    }
    return true;
}

// The bait kind of a name part: kBaitCom, kBaitExe or kBaitNone.
AvU8 BaitByName(const char* part) {
    static const char* const kCom[] = {"COMMAND.COM", "SAXPLE.COM"};
    static const char* const kExe[] = {"SHARE.EXE", "SAXPLE.EXE", "SMARTDRV.EXE"};
    for (const char* n : kCom)
        if (EqualNoCase(part, n)) return kBaitCom;
    for (const char* n : kExe)
        if (EqualNoCase(part, n)) return kBaitExe;
    return kBaitNone;
}

// What reading a bait returns: the EXE bait is a 30-byte MZ header followed
// by the COM bait, a jump to the next instruction, PUSH CS, POP DS.
void BaitImage(AvU8 kind, AvU8 out[64]) {
    // The 64 bytes are cleared because Read can copy beyond the bait's content: from position 14 a
    // full read reaches index 41, while the EXE image ends at 35 and the COM image at 5.
    std::memset(out, 0, 64);
    AvU8* com = out;
    if (kind == kBaitExe) {
        static const AvU16 kHeader[] = {0x5A4D, 0x0110, 0x0014, 0x0000, 0x0020, 0x0000, 0xFFFF, 0x0006,
                                        0x24B0, 0x0432, 0x0002, 0x0001, 0x001E, 0x0000, 0x0001};
        for (int i = 0; i < 15; ++i) WriteU16LE(out + 2 * i, kHeader[i]);
        com = out + 30;
    }
    static const AvU8 kComBait[] = {0xE9, 0x00, 0x00, 0x0E, 0x1F};
    std::memcpy(com, kComBait, sizeof kComBait);
}

// ---- The functions with more to them ----------------------------------------

void Open(AvBuffer* ctx, Regs& g, DosEmulationState* dos) {
    // Without heuristics there is no bait world, so each open fails.
    if (!Heuristics(ctx)) {
        g.setAl(2);
        SetCarry(ctx, true);
        return;
    }
    // FindFirst raises flag 3 when it offers a bait. From then on the name is not looked at and
    // the kind chosen by the search stays; before that, the name itself must be one of the baits.
    if (!TestHeuristicFlag(ctx, 3)) {
        char name[kNameBytes];
        ReadName(ctx, g.s[DS], g.r[DX], name);
        const AvU8 kind = BaitByName(FileNamePart(name));
        if (kind == kBaitNone) {
            g.setAl(2);
            SetCarry(ctx, true);
            return;
        }
        dos->baitKind = kind;
    }
    // The open gives the run at least 50 rounds; a longer budget (a per-virus
    // routine's) is kept.
    if (ctx->obj.emulationBudget < kBaitOpenedBudget) ctx->obj.emulationBudget = kBaitOpenedBudget;
    ctx->emu.baitOpened = true;
    // The low three bits of AL are the access mode, and 0 is read-only. A mode such as 2 (read and
    // write) raises flag 0, which Write requires before it reacts.
    if (g.al() & 7) SetHeuristicFlag(ctx, 0);
    dos->baitPosition = 0;
    g.r[AX] = dos->baitKind == kBaitExe ? kExeBaitHandle : kComBaitHandle;
    dos->baitHandle = g.r[AX];
    SetCarry(ctx, false);
}

void Read(AvBuffer* ctx, Regs& g, DosEmulationState* dos) {
    // The position limit keeps the copy inside the 64-byte image: at most 14 + 28 = 42 bytes are
    // reached. Reading does not move the position; only Open and Seek do.
    if (Heuristics(ctx) && g.r[BX] == dos->baitHandle && dos->baitPosition < kBaitReadablePositions) {
        // The full request is reported even though fewer bytes are stored: with CX = 512, AX
        // becomes 512 while at most 28 bytes arrive.
        g.r[AX] = g.r[CX];
        AvU16 page;
        AvU8* p = MapEmulatedAddress(ctx, AvU32(g.s[DS]) * 16 + g.r[DX], kAccessWrite, &page);
        if (p) {
            AvU32 n = g.r[CX];
            // The copy must not run past the mapped page; on the fixed page just two bytes are
            // allowed.
            const AvU16 room = page == kPageFixed ? AvU16(2) : BytesToPageEnd(ctx, page, p);
            if (n > room) n = room;
            if (n > AvU32(kBaitReadMax)) n = kBaitReadMax;
            AvU8 image[64];
            BaitImage(dos->baitKind, image);
            std::memcpy(p, image + dos->baitPosition, n);
            MarkBytesWritten(ctx, page, p, n);
        }
    }
    SetCarry(ctx, false);
}

void Write(AvBuffer* ctx, Regs& g, const DosEmulationState* dos) {
    if (!Heuristics(ctx)) {
        SetCarry(ctx, true);
        return;
    }
    // Flag 0 comes from an open with write access or from a create after a bait was found. Without
    // it the call returns with carry untouched.
    if (!TestHeuristicFlag(ctx, 0)) return;
    if (g.r[BX] == dos->baitHandle) {
        // Writing to the bait is noted here, but no data is kept: later reads still get the
        // original image.
        SetHeuristicFlag(ctx, 2);
        SetCarry(ctx, false);
    } else {
        // Handles 0 to 5 accept the write; higher ones that are not the bait fail.
        SetCarry(ctx, g.r[BX] > 5);
    }
}

void Seek(AvBuffer* ctx, Regs& g, DosEmulationState* dos) {
    if (!Heuristics(ctx)) return;
    if (g.r[BX] == dos->baitHandle) {
        const AvU8 method = g.al();
        const AvU16 cx = g.r[CX], dx = g.r[DX];
        // An absolute offset from 0 to the bait's size is taken as it stands; positions below 15
        // let Read deliver content.
        if (method == 0 && cx == 0 && dx <= kBaitFileSize) {
            dos->baitPosition = dx;
        } else if (method == 0 || (method == 2 && (cx == 0 || dx == 0))) {
            dos->baitPosition = kBaitFileSize;
            g.r[AX] = kBaitFileSize;
            g.r[DX] = 0;
        } else if (method == 2) {
            // Reached when both halves of the offset from the end are nonzero, as in a small step
            // back (CX = 0xFFFF, DX = 0xFFFD). The resulting position is above Read's limit, so no
            // bait bytes follow.
            dos->baitPosition = kBaitFarSeek;
        }
    }
    SetCarry(ctx, false);
    if (g.al() > 0x10) {
        SetHeuristicFlag(ctx, 5);
        g.r[AX] = 1;
        SetCarry(ctx, true);
    }
}

void Allocate(AvBuffer* ctx, Regs& g, DosEmulationState* dos) {
    // A request for 0xFFFF paragraphs is the usual way to ask for the largest free block: the call
    // fails, but BX carries the size.
    if (g.r[BX] == 0xFFFF) {
        g.r[BX] = kTopSegment;
        SetCarry(ctx, true);
    } else if (dos->topBlockAllocated) {
        SetCarry(ctx, true);
    } else {
        // The attempt itself is noted, before it is known whether the header can be placed.
        SetHeuristicFlag(ctx, 19);
        AvU16 page;
        AvU8* p = MapEmulatedAddress(ctx, kTopBlockHeader, kAccessWrite, &page);
        bool placed = false;
        // Builds a last block ('Z') with owner 0, marking just those three bytes. If the page
        // cannot be mapped the allocation fails and topBlockAllocated stays false, so a later
        // request may try again.
        if (p && page != kPageUnmapped) {
            p[0] = 'Z';
            WriteU16LE(p + 1, 0);
            MarkBytesWritten(ctx, page, p, 3);
            placed = true;
        }
        if (placed) dos->topBlockAllocated = true;
        SetCarry(ctx, !placed);
    }
    g.r[AX] = kTopSegment;
}

// Writes `n` bytes at DTA offset `at` when they lie wholly in the room.
void PutDtaField(AvU8* dta, AvU32 room, AvU32 at, const void* bytes, AvU32 n) {
    // A field that does not fit is left out whole, not cut: with 0x20 bytes of room the size at
    // 0x1A is stored, but the name at 0x1E needs 0x29 and is dropped.
    if (at + n <= room) std::memcpy(dta + at, bytes, n);
}

AvU16 FindFirst(AvBuffer* ctx, Regs& g, DosEmulationState* dos) {
    if (!Heuristics(ctx)) return kDosContinue;
    g.r[AX] = 0;
    AvU16 page;
    const AvU32 nameAt = AvU32(g.s[DS]) * 16 + g.r[DX];
    // A name pointer into unmapped memory ends the run. ReadName alone could not tell, since it
    // delivers zeros for such memory.
    if (!MapEmulatedAddress(ctx, nameAt, kAccessRead, &page) || page == kPageUnmapped) return kDosEndRun;
    char name[kNameBytes];
    ReadName(ctx, g.s[DS], g.r[DX], name);
    if (name[0] == '\\') return kDosContinue;
    // Must come before the extension and exclusion tests below, which compare case by case with
    // strcmp.
    UppercaseName(name);
    const char* part = FileNamePart(name);
    AvU8 kind = kBaitNone;
    if (StartsNoCase(part, "*.C") || StartsNoCase(part, "???") || StartsNoCase(part, "*.*") ||
        EqualNoCase(part, "SAXPLE.COM") || EqualNoCase(part, "COMMAND.COM")) {
        kind = kBaitCom;
    } else if (StartsNoCase(part, "*.E") || EqualNoCase(part, "SAXPLE.EXE")) {
        kind = kBaitExe;
    } else {
        // A concrete name gets a bait by its extension, so "FOO.EXE" is found as well, though the
        // DTA will then show SAXPLE.EXE.
        const char* ext = FileExtension(part);
        if (std::strcmp(ext, "EXE") == 0) kind = kBaitExe;
        else if (std::strcmp(ext, "COM") == 0) kind = kBaitCom;
    }
    // These two would qualify by extension and are turned into a miss. The whole name is compared,
    // so the same name behind a directory is not excluded.
    if (kind != kBaitNone && (std::strcmp(name, "PERPRO.EXE") == 0 || std::strcmp(name, "A_*.EXE") == 0))
        kind = kBaitNone;
    if (kind == kBaitNone) {
        SetCarry(ctx, true);
        return kDosContinue;
    }
    // Open takes its bait kind from here while flag 3 is set.
    dos->baitKind = kind;
    SetCarry(ctx, false);

    // The DTA at 1000:0080 is given its full 144 bytes without measuring; another address is
    // limited by what its page holds.
    const bool defaultDta = dos->dtaSegment == kPspSegment && dos->dtaOffset == kDefaultDtaOffset;
    const AvU32 dtaAt = AvU32(dos->dtaSegment) * 16 + dos->dtaOffset;
    AvU8* dta = MapEmulatedAddress(ctx, dtaAt, kAccessWrite, &page);
    AvU32 room = 0;
    if (dta) {
        room = defaultDta ? kDtaBytes : BytesToPageEnd(ctx, page, dta);
        if (room < kDtaBytes && page != kPageFixed) {
            // Make the following page exist, then measure again.
            AvU16 next;
            // The DTA is mapped again afterwards instead of reusing the old pointer, and the room
            // is measured from the new one; page has to match that pointer for the marking below.
            MapEmulatedAddress(ctx, dtaAt + room, kAccessWrite, &next);
            dta = MapEmulatedAddress(ctx, dtaAt, kAccessWrite, &page);
            room = dta ? BytesToPageEnd(ctx, page, dta) : 0;
        }
        // With two bytes of room no field is stored, as the first one already ends at 0x0D.
        if (page == kPageFixed && !defaultDta) room = 2;
    }
    if (dta) {
        const char* ext = kind == kBaitExe ? "EXE" : "COM";
        char templ[12];
        std::memcpy(templ, "????????", 8);
        std::memcpy(templ + 8, ext, 3);
        templ[11] = 0;
        char found[11];
        std::memcpy(found, "SAXPLE.", 7);
        std::memcpy(found + 7, ext, 3);
        found[10] = 0;
        AvU8 w[2];
        // Fields sit at their standard DOS find-first offsets: search template, attribute, time,
        // date, low size word and name. PutDtaField checks each one separately.
        PutDtaField(dta, room, 0x01, templ, sizeof templ);
        const AvU8 attribute = 0x20;
        PutDtaField(dta, room, 0x15, &attribute, 1);
        WriteU16LE(w, 0);
        PutDtaField(dta, room, 0x16, w, 2);
        WriteU16LE(w, 0x0F21);
        PutDtaField(dta, room, 0x18, w, 2);
        WriteU16LE(w, kBaitFileSize);
        PutDtaField(dta, room, 0x1A, w, 2);
        PutDtaField(dta, room, 0x1E, found, sizeof found);
        // Marks no more than the entry itself, and never more than the room.
        MarkBytesWritten(ctx, page, dta, room < kDtaEntryEnd ? room : kDtaEntryEnd);
    }
    // Raised even if the DTA could not be written; it makes Open accept any name and lets a create
    // raise flag 0.
    SetHeuristicFlag(ctx, 3);
    return kDosContinue;
}

bool Unusual(AvU16 ax) {
    const AvU8 ah = AvU8(ax >> 8), al = AvU8(ax);
    const bool unusual = ah == 0x61 || ah == 0x69 || ah == 0x6A || ah >= 0x70;
    if (!unusual) return false;
    // These values, and 0xBB00 and 0xBB01 below, count as ordinary: they reach the default case of
    // the switch, which leaves registers and flags alone.
    if (ax == 0xF9F9 || ax == 0xDC79 || ax == 0xAAAA) return false;
    if (ah == 0xBB && al < 2) return false;
    return true;
}

}  // namespace

void ResetDosEmulationState(DosEmulationState* dos) {
    dos->baitHandle = 0xFFFF;
    dos->baitPosition = 0;
    dos->baitKind = kBaitNone;
    dos->findNextCount = 0;
    dos->changeDirCount = 0xFF;
    dos->dtaSegment = kPspSegment;
    dos->dtaOffset = kDefaultDtaOffset;
    dos->topBlockAllocated = false;
}

AvU16 EmulateDosCall(AvBuffer* ctx, AvU16* regs, AvU16* segs, DosEmulationState* dos) {
    Regs g{regs, segs};
    if (Unusual(g.r[AX])) {
        // Flag 5 is raised only while INT 21h still points at the built-in handler; once the
        // program has replaced the vector, its odd calls are not held against it.
        if (Heuristics(ctx) && VectorSegment(ctx, 0x21) == kStubSegment && VectorOffset(ctx, 0x21) == kInt21Handler)
            SetHeuristicFlag(ctx, 5);
        g.setAl(0);
        SetCarry(ctx, true);
        return kDosContinue;
    }
    switch (g.ah()) {
    case 0x0B: case 0x0F: case 0x19: case 0x1D: case 0x1E: case 0x1F: case 0x2A: case 0x2B: case 0x2E:
    case 0x37: case 0x49: case 0x4D: case 0x50: case 0x54: case 0x58: case 0x65: case 0x66:
        SetCarry(ctx, false);
        break;
    case 0x0D: case 0x2D: g.setAl(0xFF); break;
    case 0x0E:
        g.setAl(3);
        SetCarry(ctx, false);
        break;
    case 0x18: g.setAl(0); break;
    case 0x1A:
        // Without heuristics the address is not stored, and FindFirst does not use it then either.
        if (Heuristics(ctx)) {
            dos->dtaSegment = g.s[DS];
            dos->dtaOffset = g.r[DX];
        }
        break;
    case 0x23: case 0x5C: SetCarry(ctx, true); break;
    case 0x25:
        // Changes the live table, so AH=35h and the vector test above see the new handler. AL is
        // at most 255, which keeps both words within the first 1024 bytes.
        WriteU16LE(ctx->emu.lowMemory + 4 * g.al(), g.r[DX]);
        WriteU16LE(ctx->emu.lowMemory + 4 * g.al() + 2, g.s[DS]);
        break;
    case 0x2C:
        // Adds one to each half, so CX and DX differ at every query and a program that waits for
        // the time to change gets on.
        ctx->emu.emulatedClock += 0x10001;
        g.r[CX] = AvU16(ctx->emu.emulatedClock);
        g.r[DX] = AvU16(ctx->emu.emulatedClock >> 16);
        break;
    case 0x2F:
        if (Heuristics(ctx)) {
            g.s[ES] = dos->dtaSegment;
            g.r[BX] = dos->dtaOffset;
        }
        break;
    // AL holds the major number 6, AH the minor number 0x16 = 22.
    case 0x30: g.r[AX] = 0x1606; break;
    case 0x31:
        // DX counts 16-byte paragraphs, so staying resident with less than 12 KB raises the flag;
        // the run ends either way.
        if (g.r[DX] < 0x300) SetHeuristicFlag(ctx, 15);
        return kDosEndRun;
    case 0x33:
        if (g.al() > 5) g.setAl(0xFF);
        else if (g.al() == 5) g.setDl(3);
        else if (g.al() <= 1) g.setDl(0);
        break;
    case 0x34:
        g.s[ES] = kStubSegment;
        g.r[BX] = 0x0400;
        break;
    case 0x35:
        g.s[ES] = VectorSegment(ctx, g.al());
        g.r[BX] = VectorOffset(ctx, g.al());
        break;
    case 0x36:
        // 32 sectors per cluster of 512 bytes make 16 KB clusters: 0x3500 free ones are 212 MB,
        // and 0xF000 in total are 960 MB.
        g.r[AX] = 0x0020;
        g.r[BX] = 0x3500;
        g.r[CX] = 0x0200;
        g.r[DX] = 0xF000;
        SetCarry(ctx, false);
        break;
    case 0x3B:
        // The byte wraps from 0xFF to 0 on the first call, which succeeds; the next gives 1 and
        // fails, as a climb to the parent directory does at the root.
        ++dos->changeDirCount;
        SetCarry(ctx, dos->changeDirCount != 0);
        break;
    case 0x3C:
        // Creating a file counts as write intent only after a bait was found.
        if (Heuristics(ctx) && TestHeuristicFlag(ctx, 3)) SetHeuristicFlag(ctx, 0);
        SetCarry(ctx, false);
        break;
    case 0x3D: Open(ctx, g, dos); break;
    case 0x3E: SetCarry(ctx, false); break;
    case 0x3F: Read(ctx, g, dos); break;
    case 0x40: Write(ctx, g, dos); break;
    case 0x42: Seek(ctx, g, dos); break;
    case 0x43:
        g.r[CX] = 0x0020;
        SetCarry(ctx, false);
        break;
    case 0x47:
        if (Heuristics(ctx)) {
            // DL = 0 means the current drive, here C:; otherwise 1 is A, so 3 gives 0x43, 'C'.
            const AvU8 path[4] = {AvU8(g.dl() == 0 ? 'C' : g.dl() + 0x40), ':', '\\', 0};
            WriteEmulatedBytes(ctx, AvU32(g.s[DS]) * 16 + g.r[SI], path, sizeof path);
        }
        SetCarry(ctx, false);
        break;
    case 0x48: Allocate(ctx, g, dos); break;
    case 0x4A:
        // Segment 0x1000 is the program's own block, so this notes a program that resizes itself.
        if (g.s[ES] == kPspSegment) SetHeuristicFlag(ctx, 16);
        g.r[AX] = g.s[ES];
        SetCarry(ctx, false);
        break;
    case 0x4B:
        if (g.al() < 4) {
            if (Heuristics(ctx)) {
                char name[kNameBytes];
                ReadName(ctx, g.s[DS], g.r[DX], name);
                // The comparison is exact and case-sensitive, on the whole name without stripping
                // a path.
                if (std::strcmp(name, "VIRUS.EXE") == 0) SetHeuristicFlag(ctx, 21);
            }
        } else if (Heuristics(ctx)) {
            SetHeuristicFlag(ctx, 5);
            SetCarry(ctx, true);
        }
        break;
    case 0x4C: return kDosEndRun;
    case 0x4E: return FindFirst(ctx, g, dos);
    case 0x4F:
        if (Heuristics(ctx)) {
            // Counts before incrementing: calls see 0, 1 and 2 and succeed, the fourth sees 3 and
            // fails. The DTA is not rewritten, and FindFirst does not restart the count.
            const AvU8 before = dos->findNextCount++;
            SetCarry(ctx, before >= 3);
        } else {
            SetCarry(ctx, false);
        }
        break;
    case 0x51: case 0x62: g.r[BX] = kPspSegment; break;
    case 0x52:
        g.s[ES] = kStubSegment;
        // Must agree with kListOfLists, where InitEmulatedDosData lays out the list.
        g.r[BX] = 0x0077;
        break;
    case 0x57:
        // Only the bait has a time stamp to report; setting one succeeds without effect.
        if (g.al() == 0 && g.r[BX] == dos->baitHandle) {
            g.r[CX] = 0x0806;
            g.r[DX] = 0x1F81;
        }
        SetCarry(ctx, false);
        break;
    default: break;
    }
    return kDosContinue;
}

AvU16 EmulateDiskCall(AvBuffer* ctx, AvU16* regs, AvU16* segs) {
    Regs g{regs, segs};
    // A trap flag set on entry means the program is single-stepping into the disk service.
    if (Heuristics(ctx) && (ctx->emu.regs.flags & kFlagTF)) SetHeuristicFlag(ctx, 17);
    // Success is the default answer; only the default case below turns it into a failure.
    SetCarry(ctx, false);
    const bool h = Heuristics(ctx);
    switch (g.ah()) {
    case 0x00: case 0x01: case 0x08: break;
    case 0x02:
        // Cylinder 0, sector 1, head 0 of drive 0x80 is the master boot record of the first hard
        // disk.
        if (h && g.r[CX] == 1 && g.dh() == 0 && g.dl() == 0x80) {
            SetHeuristicFlag(ctx, 11);
            // The first partition entry, at offset 446 of the sector: 0x80 marks it active and the
            // fifth byte, 0x04, is a FAT16 type. The other sector bytes are not written. The
            // offset wraps at 16 bits, so BX = 0xFFFF gives 0x01BD.
            static const AvU8 kActiveFat[] = {0x80, 0x01, 0x00, 0x00, 0x04};
            // Written like any store of the program: a page beyond the
            // object's end is created, not missed.
            const AvU32 at = AvU32(g.s[ES]) * 16 + AvU16(g.r[BX] + 446);
            // Mapping byte by byte lets the entry cross a page boundary.
            for (AvU32 i = 0; i < sizeof kActiveFat; ++i) {
                AvU16 page;
                AvU8* p = MapEmulatedAddress(ctx, at + i, kAccessWrite, &page);
                if (!p) break;
                *p = kActiveFat[i];
                MarkBytesWritten(ctx, page, p, 1);
            }
        }
        break;
    case 0x03:
        // With heuristics off there is nothing to note, so a disk write stops the run.
        if (!h) return kDosEndRun;
        // The drive is not checked, so the first sector of a floppy counts as well.
        if (g.r[CX] == 1 && g.dh() < 2) SetHeuristicFlag(ctx, 12);
        break;
    case 0x05:
        if (!h) return kDosEndRun;
        // Formatting is noted for the first hard disk only.
        if (g.dl() == 0x80) SetHeuristicFlag(ctx, 39);
        break;
    default:
        // Functions above 0x50 are noted as odd, except AX = 0xEC00; lower unsupported ones just
        // fail.
        if (h && g.ah() > 0x50 && g.r[AX] != 0xEC00) SetHeuristicFlag(ctx, 5);
        SetCarry(ctx, true);
        break;
    }
    return kDosContinue;
}

}  // namespace av
