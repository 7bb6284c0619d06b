// The scan of physical sectors: every track of a diskette or of the first
// hard disk, read in two halves and matched with the memory scan's window
// scanner.
#include <cctype>

#include "lowdrv.h"
#include "matcher.h"
#include "memscan.h"
#include "notify.h"
#include "sectorio.h"
#include "totals.h"

namespace av {

namespace {

constexpr AvU8 kFirstHardDisk = 0x80;
// Tracks longer than this do not fit the work buffer in two halves.
constexpr AvU16 kMaxSectorsPerTrack = 64;
// Bytes held back from each piece and matched with the next one, so a pattern lying across two
// reads is seen whole.
constexpr AvU16 kCarry = 256;
constexpr AvU16 kStopped = 0x8000;

}  // namespace

AvU16 ScanSectors(AvBuffer* ctx, char letter) {
    const int up = std::toupper(static_cast<unsigned char>(letter));
    ctx->objectStatus = 0;
    ctx->virusFlags = 0;
    ctx->obj.path = nullptr;
    ctx->obj.namePart = nullptr;
    ctx->obj.file = AV_NO_FILE;
    ctx->sig.object.objectClass = kClassPhysicalSector;
    if (up < 'A' || up > 'Z') return AV_STATUS_SCAN_ERROR;
    ctx->obj.driveIndex = AvU8(up - 'A');
    // Letters from C on all lead to the first hard disk, while driveIndex keeps the letter's own
    // number.
    const AvU8 drive = up > 'B' ? kFirstHardDisk : AvU8(up - 'A');
    ctx->obj.physicalDrive = drive;
    ctx->locationDrive = char(up);

    AvU16 highestHead = 0, highestCylinder = 0, sectors = 0;
    if (DrvGeometry(ctx, drive, &highestHead, &highestCylinder, &sectors) != 0 || sectors == 0 ||
        sectors > kMaxSectorsPerTrack)
        return AV_STATUS_SCAN_ERROR;
    // The first half takes the odd sector: 9 sectors split into 5 and 4. A track of one sector
    // leaves the second half empty, and the loop skips it.
    const AvU16 half[2] = {AvU16((sectors + 1) / 2), AvU16(sectors - (sectors + 1) / 2)};
    const uint64_t heads = uint64_t(highestHead) + 1;
    // In 64 bits, because 65536 cylinders of 65536 heads would overflow 32.
    const uint64_t tracks = (uint64_t(highestCylinder) + 1) * heads;

    NotifySectorProgress(ctx, AvI16(drive), 0, 0, 0);
    DrvResetDrive(ctx, drive);
    ScanWindow& w = ctx->boot.window;
    w = ScanWindow{};
    AvU16 result = 0;
    bool firstPiece = true;
    // The counter is wider than highestCylinder; a 16-bit one would wrap at 65535 and never end
    // the loop.
    for (AvU32 cylinder = 0; cylinder <= highestCylinder; ++cylinder) {
        for (AvU32 head = 0; head <= highestHead; ++head) {
            AvU16 from = 1;
            for (AvU16 count : half) {
                if (count == 0) continue;
                w.carried = firstPiece ? 0 : kCarry;
                w.piece = SectorChs{AvU16(head), AvU16(cylinder), from};
                w.pieceSectors = count;
                AvU8* into = ctx->workData + w.carried;
                // The capacity left from the read position to the end of the work buffer, passed
                // as the driver's limit.
                const AvU32 room = kWorkBufferSize - AvU32(into - ctx->work);
                const int status =
                    DrvReadSectors(ctx, drive, AvU16(head), AvU16(cylinder), from, count, into, room);
                ctx->fullError.deviceStatus = AvU16(status);
                if (AvU16(status) >= kSectorFailed) return AV_STATUS_SCAN_ERROR;
                CountTotal(ctx, kTotBytes, AvU32(count) * kSectorSize);
                // A first piece of 5 sectors reads 2560 bytes and matches 2304. A next piece of 4
                // sectors lands behind the 256 carried bytes and matches 2048 of 2304, again
                // leaving 256.
                const AvU16 length = AvU16(count * kSectorSize - (firstPiece ? kCarry : 0));
                result |= MatchWindow(ctx, length, firstPiece ? kMatchClearBefore : 0);
                // A stop leaves at once, without the closing drive reset or the 100 percent
                // notification.
                if (result & kStopped) return result;
                CarryWindow(ctx, length);
                // Set only after matching, so that during MatchWindow it still names the last
                // sector of the piece before.
                w.previous = SectorChs{AvU16(head), AvU16(cylinder), AvU16(from + count - 1)};
                firstPiece = false;
                from = AvU16(from + count);
            }
            uint64_t percent = ((uint64_t(cylinder) * heads + head + 1) * 100) / tracks;
            // Kept within 1 to 99, since 0 was sent at the start and 100 waits for the final
            // window. With 160 tracks the first gives 100 / 160 = 0, sent as 1.
            if (percent == 0) percent = 1;
            if (percent >= 100) percent = 99;
            NotifySectorProgress(ctx, AvI16(drive), AvI16(head), AvI16(cylinder), AvU16(percent));
        }
    }
    DrvResetDrive(ctx, drive);
    // The last track's final bytes, carried to the front.
    w.carried = kCarry;
    w.pieceSectors = 0;
    // No later piece will cover these 256 bytes, so they are matched alone.
    result |= MatchWindow(ctx, kCarry, kMatchClearAfter);
    if (!(result & kStopped))
        NotifySectorProgress(ctx, AvI16(drive), AvI16(highestHead), AvI16(highestCylinder), 100);
    return result;
}

}  // namespace av
