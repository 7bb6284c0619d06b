// Native decoders of three compressed-DOS-program formats.
//
// A per-virus routine that recognises a packer's stub in the file head sets
// a bit of the object's unpack requests (ctx->obj.unpackRequests: 1, 2, 4);
// in the object's first pass the file scan then calls the matching decoder
// while nothing was found. Each decoder checks the stub once more with the
// packers' own code patterns, decompresses the packed image from the object
// (ctx->obj.file, read through ReadObjectAt) into the work buffer's data
// area and matches the output as it is produced, in windows: whenever the
// output passes 0x3FF0 bytes the whole window is matched and its last 8 KB
// kept, so a 16 KB area serves any output size. Input comes through the
// 1 KB buffer ctx->emu32.unpack.input, refilled whenever more than 1,008 of
// its bytes were consumed.
//
// Every inconsistency (a stub pattern missing, a size out of bounds, a seek
// the object cannot satisfy, a read returning nothing, a back reference to
// the output pointer itself or before the output area, an end code) ends
// the decoding quietly; the output produced so far is still matched. No
// decoder writes outside the work buffer's data area (and the matcher's 256
// bytes behind it) or reads outside its input buffer, whatever the object
// holds. A decoder allocates nothing.
//
// Each returns the name of a counting detection (current in the context,
// as MatchSignatures leaves it) or null.
#pragma once

#include "context.h"

namespace av {

// Format 1 (request bit 1): the P1 decoder stub with its 64-byte code table;
// plain or scrambled literals by the version byte 109 bytes before the stub.
// Sets the matcher's base offset to 0. Output total capped at 32 KB.
const char* UnpackAndScan1(AvBuffer* ctx, AvU8* output, AvU8* input);
// Format 2 (request bit 2), EXE objects only: the P2 stub 14 bytes before
// the entry point, the stream at the load module. Output total capped at
// 32 KB.
const char* UnpackAndScan2(AvBuffer* ctx, AvU8* output, AvU8* input);
// Format 3 (request bit 4): EXE or COM programs with the P3 stub; decodes
// until its input ends.
const char* UnpackAndScan3(AvBuffer* ctx, AvU8* output, AvU8* input);

// Matches the output from `outputStart` to *current; on a detection returns
// its name and leaves the output as it was. Otherwise keeps the last 8,192
// bytes at the start of the area (*current then points behind them) and
// returns null. The output must hold at least 8,192 bytes.
const char* SlideOutputWindow(AvBuffer* ctx, AvU8* outputStart, AvU8** current);

// Moves the unread tail of the 1 KB input buffer (from *current) to its
// front and fills the freed bytes from the object's current read position
// (bytes the object does not have are zero); *current then points at the
// front. The number of bytes read.
AvU32 RefillInput(AvBuffer* ctx, AvU8* input, AvU8** current);

}  // namespace av
