// Notifications to the host and the console of the windowless engine.
#include "notify.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "port.h"

namespace av {

namespace {

// Chooses the route of a notification. With a window, the host's reply becomes the result; without
// one, a Notify function stores the value in the dll block itself and then turns to the console or
// a default answer.
bool HasWindow(const AvBuffer* ctx) { return ctx->dll && ctx->dll->window != 0; }

// The host receives only the code and the context, so it finds the value, like the object and
// virus texts, in the dll block. Those fields must therefore be filled before this call. HasWindow
// has to be true first, since the dll pointer is used here untested.
AvUPtr Send(AvBuffer* ctx, AvU16 code, AvUPtr value) {
    ctx->dll->value = value;
    return PortSendHostMessage(ctx->dll->window, code, ctx);
}

// Keeps the low 16 bits of a reply: 0x12340002 gives 2. A reply that is a pointer must not pass
// through here.
AvU16 Answer(AvUPtr result) { return AvU16(result & 0xFFFF); }

// Output is cut at 1199 characters, so a long path or virus name shortens the line instead of
// overrunning the buffer.
void Print(const char* format, ...) {
    char text[1200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PortConsoleWrite(text);
}

// The default length means "up to the NUL". A path longer than the object field is stored in its
// shortened form, and that is also what the console lines print.
void SetObject(AvBuffer* ctx, const char* text, size_t length = size_t(-1)) {
    CopyPathForReport(ctx, ctx->dll->object, sizeof ctx->dll->object, text, length);
}

// Asks a console question until one of the offered keys is pressed. Each
// entry of `keys` pairs a key with its answer. End of input leaves the
// object (answer 0): without input nobody can answer.
struct KeyAnswer {
    char key;
    AvU16 answer;
    // False makes the key count as an unknown one, so pressing it only brings the question up
    // again.
    bool offered;
};

AvU16 AskConsole(const char* question, const KeyAnswer* keys, int count) {
    for (;;) {
        PortConsoleWrite(question);
        int c;
        // Line ends and blanks are dropped without asking again; otherwise the Enter typed after
        // an earlier answer would print the question a second time.
        do {
            c = PortConsoleReadKey();
        } while (c == '\n' || c == '\r' || c == ' ' || c == '\t');
        if (c < 0) {
            PortConsoleWrite("\n\n");
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            if (keys[i].offered && keys[i].key == c) {
                PortConsoleWrite("\n\n");
                return keys[i].answer;
            }
        }
    }
}

// An empty total counts as finished and gives 100, which also avoids the division by zero. The
// 64-bit product matters for large counts: 50,000,000 * 100 no longer fits in 32 bits. The result
// is rounded down, so 2 of 3 gives 66.
AvU16 Percent(AvU32 done, AvU32 total) {
    if (total == 0) return 100;
    return AvU16(uint64_t(done) * 100 / total);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A null context means single-byte paths, which lets CopyPathForReport be used without one.
bool DoubleBytePaths(const AvBuffer* ctx) { return ctx && (ctx->opt.engineOptions & kEngDoubleBytePaths); }

// The length of the character at i: with double-byte paths a lead byte and
// the byte after it are one character.
size_t CharacterLength(bool dbcs, const char* text, size_t length, size_t i) {
    // A lead byte that ends the text counts as one byte, so a walk in these steps stops exactly at
    // length and never beyond it.
    return dbcs && PortIsLeadByte(static_cast<AvU8>(text[i])) && i + 1 < length ? 2 : 1;
}

// The first character that starts at or after `pos`.
size_t CharacterStartFrom(bool dbcs, const char* text, size_t length, size_t pos) {
    // The walk has to begin at 0 because a byte in the middle of the text does not show whether it
    // is the second half of a character. With a two-byte character at 4 and pos 5 the result is 6.
    // A pos past the end gives length.
    size_t i = 0;
    while (i < pos && i < length) i += CharacterLength(dbcs, text, length, i);
    return i;
}

// Codes 12 and 18 share their payload: the directory part, the name part
// and the virus name. The name part goes whole into the object field, or
// its last characters when it is longer than the field holds (the path
// part then ends with its first ones, so the two together still read as
// the path); the path part is shortened when it is longer than its field.
void SetObjectTexts(AvBuffer* ctx, const char* fullText, const char* namePart, const char* virusName) {
    AvDllBuffer* d = ctx->dll;
    const size_t length = fullText ? std::strlen(fullText) : 0;
    // Without a full text both parts are emptied, so nothing from the previous object is left for
    // the host to read. A name part that does not point into the full text cannot mark a split,
    // and the whole text then goes to the path part.
    if (!fullText) {
        d->pathPart[0] = 0;
        d->object[0] = 0;
    } else if (!namePart || namePart < fullText || namePart > fullText + length) {
        CopyPathForReport(ctx, d->pathPart, sizeof d->pathPart, fullText, length);
        d->object[0] = 0;
    } else {
        // The two parts meet at split. If the object field held 10 bytes and the name part were 12
        // characters long, split would move 3 characters on, to length - 9, and those 3 would end
        // the path part. With double-byte paths it may move one byte further, so that no character
        // is halved.
        size_t split = size_t(namePart - fullText);
        if (length - split > sizeof d->object - 1)
            split = CharacterStartFrom(DoubleBytePaths(ctx), fullText, length, length - (sizeof d->object - 1));
        CopyPathForReport(ctx, d->pathPart, sizeof d->pathPart, fullText, split);
        CopyText(d->object, sizeof d->object, fullText + split);
    }
    CopyText(d->virusName, sizeof d->virusName, virusName ? virusName : "");
}

}  // namespace

// Returns true only when the text is stored whole, a null text counting as an empty one. A false
// result still leaves a terminated string in out, unless out is null or has no room at all.
bool CopyPathForReport(const AvBuffer* ctx, char* out, size_t outSize, const char* text, size_t length) {
    if (!out || outSize == 0) return false;
    out[0] = 0;
    if (!text) return true;
    // Bounds the length by the first NUL, so callers may pass size_t(-1) for a terminated string
    // or an exact length for one that is not.
    length = strnlen(text, length);
    const size_t room = outSize - 1;
    if (length <= room) {
        std::memcpy(out, text, length);
        out[length] = 0;
        return true;
    }
    // There must be room for the mark and at least one character more; otherwise out stays empty.
    if (room <= kShortenedPathMarkLength) return false;
    const bool dbcs = DoubleBytePaths(ctx);
    // The last component starts after the last separator that is not the
    // text's final character; it is kept with that separator.
    size_t last = 0;
    // Moves by whole characters because the second byte of a double-byte character can have the
    // value of a backslash and would otherwise be taken for a separator.
    for (size_t i = 0; i < length; i += CharacterLength(dbcs, text, length, i))
        if (IsSeparator(text[i]) && i + 1 < length) last = i;
    const size_t mark = kShortenedPathMarkLength;
    size_t head = 0, from = last;
    if (last > 0 && length - last + mark < room) {
        // As much of the beginning as fits: up to and with the last
        // separator there, so that whole components stand before the mark,
        // unless that would leave out more than half of what fits.
        const size_t fits = room - mark - (length - last);
        size_t whole = 0;
        for (size_t i = 0; i < length;) {
            const size_t next = i + CharacterLength(dbcs, text, length, i);
            if (next > fits) break;
            if (IsSeparator(text[i])) head = next;
            whole = i = next;
        }
        if (head < fits / 2) head = whole;
    } else {
        // The last component alone does not fit: its last characters.
        from = CharacterStartFrom(dbcs, text, length, length - (room - mark));
    }
    // Both branches keep head + mark + (length - from) within room, which is what leaves space for
    // the terminator. A change to how head or from is chosen has to preserve that sum.
    std::memcpy(out, text, head);
    std::memcpy(out + head, kShortenedPathMark, mark);
    std::memcpy(out + head + mark, text + from, length - from);
    out[head + mark + length - from] = 0;
    return false;
}

bool ConsoleOutputEnabled(const AvBuffer* ctx) { return ctx && (ctx->opt.engineOptions & kEngConsole); }

AvU16 NotifyLoadProgress(AvBuffer* ctx, AvU16 done, AvU16 total) {
    // Done goes into the high word and total into the low one: 3 of 10 is 0x0003000A.
    const AvUPtr value = (AvU32(done) << 16) | total;
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyLoadProgress, value));
    ctx->dll->value = value;
    if (ConsoleOutputEnabled(ctx)) {
        // A zero total announces the start of the load, so it is tested before Percent, which
        // would call it 100 percent. The later lines end in a carriage return and overwrite each
        // other until done reaches total.
        if (total == 0) {
            Print("Starting load process\n");
        } else {
            Print("%4d/%4d: %3d%%\r", done, total, int(Percent(done, total)));
            if (done == total) Print("\nCompleted loading\n");
        }
    }
    return 0;
}

AvU16 NotifyMemoryProgress(AvBuffer* ctx, int area, AvU32 areaKilobytes, AvU32 blocksDone, AvU32 areaBlocks) {
    const AvU16 percent = Percent(blocksDone, areaBlocks);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyMemoryProgress, percent));
    ctx->dll->value = percent;
    if (ConsoleOutputEnabled(ctx)) {
        static const char* const names[] = {"Scanning conventional", "Scanning high", "Scanning expanded",
                                            "Scanning extended"};
        // The heading appears only with the first report of an area, and the range test guards the
        // index into the four names. An area without blocks prints its heading, 100% and the
        // completion line in a single call.
        if (blocksDone == 0 && area >= 0 && area <= 3) Print("%s memory %ldK\n", names[area], long(areaKilobytes));
        Print("%4ld/%4ld: %3d%%\r", long(blocksDone), long(areaBlocks), int(percent));
        if (blocksDone == areaBlocks) Print("\n   Memory scan complete\n");
    }
    return 0;
}

AvU16 NotifyScanDirectory(AvBuffer* ctx, const char* directory) {
    return NotifyScanDirectory(ctx, directory, size_t(-1));
}

// The text need not be terminated when a length is given, so a caller can report the leading part
// of a longer path without copying it first.
AvU16 NotifyScanDirectory(AvBuffer* ctx, const char* text, size_t length) {
    SetObject(ctx, text, length);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyScanDirectory, 0));
    ctx->dll->value = 0;
    if (ConsoleOutputEnabled(ctx)) Print("\nScanning subdirectory: %s", ctx->dll->object);
    return 0;
}

AvU16 NotifyScanFile(AvBuffer* ctx, const char* path) {
    SetObject(ctx, path);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyScanFile, 0));
    ctx->dll->value = 0;
    if (ConsoleOutputEnabled(ctx)) Print("\nScanning file: %s", ctx->dll->object);
    return 0;
}

// Reads the object and virus name from the dll block without setting them, so a call such as
// NotifyVirusFound has to fill them beforehand. A host that gives no reply, and a console that is
// off, both count as leaving the object.
AvU16 NotifyAskAction(AvBuffer* ctx) {
    if (HasWindow(ctx)) {
        AvU16 a = Answer(Send(ctx, AvNotifyAskAction, 0));
        return a == AV_REPLY_NONE ? 0 : a;
    }
    ctx->dll->value = 0;
    if (!ConsoleOutputEnabled(ctx)) return 0;
    // Either of the two low flag bits rules out both repair choices. A nonzero location field, the
    // one NotifyVirusFound decodes, rules out delete and rename: 0x0020 is a boot sector, so keys
    // 0, 1, 4 and 9 remain.
    const bool cannotRepair = (ctx->virusFlags & 0x0003) != 0;
    const bool notAFile = (ctx->virusFlags & 0x00F0) != 0;
    char question[1200];
    std::snprintf(question, sizeof question, "\nWhat would you like to do with:  %s infected with %s?\n\n%s%s%s%s%s%s",
                  ctx->dll->object, ctx->dll->virusName, "0 = Leave file as is\n",
                  cannotRepair ? "" : "1 = Remove the virus\n", notAFile ? "" : "2 = Delete the file\n",
                  notAFile ? "" : "3 = Rename the file\n",
                  cannotRepair ? "" : "4 = Copy the object and remove the virus\n", "9 = Stop Scan\n\n: ");
    // The conditions here must match those in the question text, or a choice would be shown that
    // its key does not give.
    const KeyAnswer keys[] = {
        {'0', AV_ACTION_LEAVE, true},
        {'1', AV_ACTION_REPAIR, !cannotRepair},
        {'2', AV_ACTION_DELETE, !notAFile},
        {'3', AV_ACTION_BACKUP | AV_ACTION_DELETE, !notAFile},
        {'4', AV_ACTION_BACKUP | AV_ACTION_REPAIR, !cannotRepair},
        {'9', AV_ACTION_STOP, true},
    };
    return AskConsole(question, keys, 6);
}

AvU16 NotifyVirusFound(AvBuffer* ctx, const char* virusName, const char* objectPath, const char* objectText) {
    CopyText(ctx->dll->virusName, sizeof ctx->dll->virusName, virusName ? virusName : "");
    SetObject(ctx, objectPath);
    // A null objectText leaves the path part from an earlier notification in place.
    if (objectText) CopyText(ctx->dll->pathPart, sizeof ctx->dll->pathPart, objectText);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyVirusFound, 0));
    ctx->dll->value = 0;
    if (!ConsoleOutputEnabled(ctx)) return 0;
    static const char* const kinds[] = {
        "The memory virus",  "The file virus",   "The boot virus",   "The trojan horse",
        "The virus dropper", "The joke program", "The reviewer junk"};
    // Bits 8 to 11 give the kind and bits 4 to 7 the location: 0x0320 reads as a trojan horse on a
    // boot sector. The mask limits kind to 0 to 15, so the test against 6 is all the table index
    // needs.
    const int kind = (ctx->virusFlags >> 8) & 0x0F;
    const char* kindText = kind <= 6   ? kinds[kind]
                           : kind == 10 ? "The heuristic detection"
                           : kind == 11 ? "The database detection"
                                        : "The unknown type of virus";
    Print("\n%s: %s was found ", kindText, ctx->dll->virusName);
    const char letter = ctx->locationDrive;
    switch ((ctx->virusFlags >> 4) & 0x0F) {
    case 0: Print("on the file %s", ctx->dll->object); break;
    case 2: Print("on the boot sector of drive %c", letter); break;
    case 3: Print("on the master boot record of drive %c", letter); break;
    case 4:
        Print("on the head %u cylinder %u sector %u of drive %c", unsigned(ctx->locationHead),
              unsigned(ctx->locationCylinder), unsigned(ctx->locationSector), letter);
        break;
    case 8: Print("in memory\n"); break;
    default: Print("in an unknown location"); break;
    }
    return 0;
}

AvU16 NotifyIntegrityProgress(AvBuffer* ctx, AvU32 done, AvU32 total) {
    const AvU16 percent = Percent(done, total);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyIntegrityProgress, percent));
    ctx->dll->value = percent;
    if (ConsoleOutputEnabled(ctx)) Print("Checking integrity %4ld/%4ld: %3d%%\r", long(done), long(total), int(percent));
    return 0;
}

AvU16 NotifyDataOutdated(AvBuffer* ctx, AvU16 months) {
    // The high word is 1 and the low word holds the months, so 3 months become 0x00010003 and the
    // value is never zero.
    const AvUPtr value = 65536u + months;
    if (HasWindow(ctx)) {
        AvU16 a = Answer(Send(ctx, AvNotifyDataOutdated, value));
        return a == AV_REPLY_NONE ? 0 : a;
    }
    ctx->dll->value = value;
    if (ConsoleOutputEnabled(ctx)) Print("The data file is outdated by %u months\n", unsigned(months));
    return 0;
}

// The code is compared as a whole, so a combination of codes prints as an unknown error. On the
// console the answer is 0 to go on or the stopped status; a window's reply is passed back
// unchanged.
AvU16 NotifyCleanError(AvBuffer* ctx, AvU16 errorCode, const char* file) {
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyCleanError, errorCode));
    ctx->dll->value = errorCode;
    if (!ConsoleOutputEnabled(ctx)) return 0;
    const char* what = errorCode == 0x1000   ? "\nError initializing system"
                       : errorCode == 0x2000 ? "\nError reading a sector"
                       : errorCode == 0x3000 ? "\nError writing a sector"
                       : errorCode == 0x4000 ? "\nError opening"
                                             : "\nUnknown error";
    char question[900];
    std::snprintf(question, sizeof question,
                  "%s while cleaning the excess on the file: %s\nWhat would you like to do:\n"
                  "0 = Continue cleaning more files\n9 = Stop scan\n\n: ",
                  what, file ? file : "");
    const KeyAnswer keys[] = {{'0', 0, true}, {'9', AV_STATUS_STOPPED, true}};
    return AskConsole(question, keys, 2);
}

AvU16 NotifyCleanDirectory(AvBuffer* ctx, const char* directory) {
    SetObject(ctx, directory);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyCleanDirectory, 0));
    ctx->dll->value = 0;
    if (ConsoleOutputEnabled(ctx)) Print("Cleaning excess from subdirectory: %s\n", ctx->dll->object);
    return 0;
}

AvU16 NotifyCleanFile(AvBuffer* ctx, const char* file) {
    SetObject(ctx, file);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyCleanFile, 0));
    ctx->dll->value = 0;
    if (ConsoleOutputEnabled(ctx)) Print("Cleaning excess from file: %s\n", ctx->dll->object);
    return 0;
}

AvU16 NotifyObjectScanned(AvBuffer* ctx, const char* fullText, const char* namePart, const char* virusName,
                          AvU16 result) {
    SetObjectTexts(ctx, fullText, namePart, virusName);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyObjectScanned, result));
    ctx->dll->value = result;
    // A host without a window can still be told: uiBuffer then points to a variable holding a
    // callback. Both the pointer and the variable are tested, so either may be null.
    // NotifyObjectResult has no such route and answers 0.
    auto* ui = static_cast<AvUIBufferCallback*>(ctx->dll->uiBuffer);
    if (ui && *ui) return AvU16((*ui)(ctx, AvNotifyObjectScanned, result, 0, 0));
    return 0;
}

AvU16 NotifyObjectResult(AvBuffer* ctx, const char* fullText, const char* namePart, const char* virusName,
                         AvU16 result) {
    SetObjectTexts(ctx, fullText, namePart, virusName);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyObjectResult, result));
    ctx->dll->value = result;
    return 0;
}

AvU16 NotifySectorProgress(AvBuffer* ctx, AvI16 drive, AvI16 head, AvI16 cylinder, AvU16 percent) {
    ctx->dll->drive = drive;
    ctx->dll->head = head;
    ctx->dll->cylinder = cylinder;
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifySectorProgress, percent));
    ctx->dll->value = percent;
    if (ConsoleOutputEnabled(ctx)) {
        if (percent == 0) {
            // The cast to 16 bits before widening keeps a negative number short: -1 prints as
            // 65535, not as 4294967295.
            Print("Scanning physical sectors on drive %u\n", unsigned(AvU16(drive)));
        } else {
            Print("Head %5u Cylinder %5u - %3d%%\r", unsigned(AvU16(head)), unsigned(AvU16(cylinder)), int(percent));
            if (percent == 100) Print("\n   Sectors scan complete\n");
        }
    }
    return 0;
}

// With a window the host gets the open file handle and its answer is the result; no copy is made
// here. Without one the copy is made whether or not the console is on, and a failure is returned
// even when nothing is printed.
AvU16 NotifyBackupFile(AvBuffer* ctx, const char* path, AvFileHandle file) {
    SetObject(ctx, path);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyBackupFile, AvUPtr(file)));
    ctx->dll->value = AvUPtr(file);
    if (BackupToAvbFile(path, file) == 0) return 0;
    if (ConsoleOutputEnabled(ctx)) Print("\nThe file %s could not be backed up\n", ctx->dll->object);
    return AV_ERR_FAILED;
}

AvU16 NotifyHandlingError(AvBuffer* ctx, AvU16 failureBits, const char* file) {
    AvU16 a;
    if (HasWindow(ctx)) {
        a = Answer(Send(ctx, AvNotifyHandlingError, failureBits));
    } else {
        ctx->dll->value = failureBits;
        if (!ConsoleOutputEnabled(ctx)) return 0;
        // Only these exact values have a text of their own; two failures together, such as 16 + 32
        // = 48, fall through to the last one.
        const char* what = failureBits == 16       ? "removing the virus from"
                           : failureBits == 32     ? "deleting the object"
                           : failureBits == 64     ? "copying the object"
                           : failureBits == 0x4010 ? "scanning the object"
                           : failureBits == 0x4020 ? "opening the object"
                                                   : "logic error";
        char question[900];
        std::snprintf(question, sizeof question,
                      "An error %s  %s has occurred.\nWhat do you wish to do with %s?\n0 = Leave object as is\n"
                      "2 = Delete the object\n9 = Stop Scan\n\n: ",
                      what, file ? file : "", file ? file : "");
        const KeyAnswer keys[] = {{'0', 0, true}, {'2', AV_ACTION_DELETE, true}, {'9', AV_ACTION_STOP, true}};
        a = AskConsole(question, keys, 3);
    }
    // Only a plain delete or stop gets through. Any other reply, including none or an action
    // combined with a backup, becomes 0 and leaves the object alone.
    return a == AV_ACTION_DELETE || a == AV_ACTION_STOP ? a : 0;
}

// The value is the sector's address, not a copy, so the buffer has to stay valid while the host
// handles the message.
AvU16 NotifyDumpSector(AvBuffer* ctx, const AvU8* sector, const char* virusName) {
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyDumpSector, reinterpret_cast<AvUPtr>(sector)));
    ctx->dll->value = reinterpret_cast<AvUPtr>(sector);
    return DumpSectorToFile(virusName, sector) == 0 ? 0 : AV_ERR_FAILED;
}

const char* NotifyAskCriticalDir(AvBuffer* ctx) {
    if (!HasWindow(ctx)) {
        ctx->dll->value = 0;
        return nullptr;
    }
    // The reply is a pointer, so it is kept at full width instead of going through Answer, which
    // would cut it to 16 bits. Both zero and the no-reply value mean that there is no directory.
    AvUPtr r = Send(ctx, AvNotifyAskCriticalDir, 0);
    if (r == 0 || r == AV_REPLY_NONE) return nullptr;
    return reinterpret_cast<const char*>(r);
}

AvU16 NotifyFileError(AvBuffer* ctx, const char* path, AvU16 errorBits) {
    SetObject(ctx, path);
    if (HasWindow(ctx)) return Answer(Send(ctx, AvNotifyFileError, errorBits));
    ctx->dll->value = errorBits;
    if (ConsoleOutputEnabled(ctx)) Print("An error occurred handling %s\r", ctx->dll->object);
    return 0;
}

// Looks at the console option alone: no message goes to a window and nothing is returned. An empty
// keptCopy counts as a copy that could not be kept, just like a null one.
void ConsoleRollbackFailed(AvBuffer* ctx, const char* path, const char* keptCopy) {
    if (!ConsoleOutputEnabled(ctx)) return;
    if (keptCopy && *keptCopy)
        Print("\nThe file %s could not be put back as it was; the bytes the repair changed are kept in %s\n",
              path ? path : "", keptCopy);
    else
        Print("\nThe file %s could not be put back as it was, and the bytes the repair changed could not be kept\n",
              path ? path : "");
}

// Unlike the Notify functions, this accepts a null context or dll block and then lets the work go
// on. The value is stored even when no message is sent.
AvU16 PollHost(AvBuffer* ctx, AvUPtr value) {
    if (!ctx || !ctx->dll) return 0;
    ctx->dll->value = value;
    // A window whose messages are switched off is passed over, and the poll then falls through to
    // the console if that is enabled.
    if (ctx->dll->messagesEnabled == 1 && HasWindow(ctx)) return Answer(Send(ctx, AvNotifyIdle, value));
    if (ConsoleOutputEnabled(ctx)) {
        PortConsoleWrite(".");
        // 27 is the Escape key, the console's way to stop a scan between questions.
        if (PortConsolePollKey() == 27) return AV_STATUS_STOPPED;
    }
    return 0;
}

int BackupToAvbFile(const char* path, AvFileHandle file) {
    if (!path || file == AV_NO_FILE) return -1;
    // The extension is replaced; a name without one gets it appended.
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '\\');
    // A dot counts only when it follows the last backslash: C:\A\B.EXE keeps C:\A\B, while
    // C:\DIR.X\FILE has no extension and is kept whole.
    const size_t base = dot && (!slash || dot > slash) ? size_t(dot - path) : std::strlen(path);
    char name[600];
    const size_t stem = base + 1;
    // The 4 bytes are the new extension and its NUL, so at most 595 characters may stand before
    // the dot.
    if (stem + 4 > sizeof name) return -1;
    std::memcpy(name, path, base);
    name[base] = '.';
    // A new file X.AVB, or the first of X.AV0 to X.AV9 that does not exist:
    // an earlier back-up is never overwritten.
    AvFileHandle out = AV_NO_FILE;
    // The first pass, at -1, tries AVB itself; passes 0 to 9 put a digit in place of the B. After
    // eleven taken names the back-up is given up.
    for (int i = -1; i < 10 && out == AV_NO_FILE; ++i) {
        std::memcpy(name + stem, "AVB", 4);
        if (i >= 0) name[stem + 2] = char('0' + i);
        out = PortCreateNewFile(name);
        // If creation failed although the name is free, the cause is not an earlier back-up, and
        // the other names are not tried.
        if (out == AV_NO_FILE && !PortFileExists(name)) return -1;
    }
    if (out == AV_NO_FILE) return -1;
    static constexpr AvU32 kPiece = 30000;
    AvU8* piece = static_cast<AvU8*>(PortAllocMemory(kPiece));
    // The caller's handle may stand anywhere, so reading starts from the beginning; the position
    // is not restored afterwards. A failed allocation or seek skips the loop but still reaches the
    // close and delete below.
    bool ok = piece != nullptr && PortSeekFile(file, 0, kSeekSet) == 0;
    AvU32 total = 0;
    while (ok) {
        AvU32 n = PortReadFile(file, piece, kPiece);
        if (n && PortWriteFile(out, piece, n) != n) ok = false;
        total += n;
        // A piece that is not full is the last: 65000 bytes arrive as 30000, 30000 and 5000. A
        // size that is an exact multiple takes one more read, which returns 0 and writes nothing.
        if (n < kPiece) break;
    }
    if (ok && PortTruncateFile(out, total) != 0) ok = false;
    PortFreeMemory(piece);
    // A failed close counts as a failed copy. The close also has to come before the delete, which
    // works on the name of the file still open until here.
    if (PortCloseFile(out) != 0) ok = false;
    // A copy cut short is no back-up: the file made for it goes.
    if (!ok) PortDeleteFile(name);
    return ok ? 0 : -1;
}

// The sector must provide 512 bytes, the amount written and the length the file is cut to.
int DumpSectorToFile(const char* virusName, const AvU8* sector) {
    if (!virusName || !sector) return -1;
    char name[16];
    size_t n = 0;
    // Skipped separators still count towards the eight characters looked at: A/B:C-1234 gives
    // ABC-12. The cast to unsigned char is needed because toupper is undefined for negative
    // values, which name bytes above 0x7F may have.
    for (size_t i = 0; i < 8 && virusName[i]; ++i) {
        char c = virusName[i];
        if (c == '\\' || c == '/' || c == ':') continue;
        name[n++] = char(std::toupper(static_cast<unsigned char>(c)));
    }
    // A name that is empty or begins with nothing but separators leaves no file name to use.
    if (n == 0) return -1;
    // Copies the extension with its NUL; at most 8 + 5 = 13 of the 16 bytes are used.
    std::memcpy(name + n, ".DMP", 5);
    PortMakeWritable(name);
    AvFileHandle out = PortOpenExistingReadWrite(name);
    if (out == AV_NO_FILE) return -1;
    bool ok = PortWriteFile(out, sector, 512) == 512 && PortTruncateFile(out, 512) == 0;
    if (PortCloseFile(out) != 0) ok = false;
    return ok ? 0 : -1;
}

}  // namespace av
