// The signature matcher.
//
// MatchSignatures(ctx, length, mode) matches `length` positions starting at
// ctx->sig.object.scanPointer against the loaded signatures, for an object
// of class ctx->sig.object.objectClass with the categories
// ctx->sig.object.categoryMask and the exclusion mask of option word 2.
// The caller provides 256 readable (and, for modes 1, 2 and 4, writable)
// bytes before the scan pointer and after the last position; no pattern
// reads past those 256 bytes after the range.
//
// Modes: 1 clear the 256 bytes before the scan pointer first; 2 clear the
// 256 bytes after the last position first; 4 at the end copy the 512 bytes
// that begin 256 bytes before the end of the range to the 512 bytes that
// begin 256 bytes before the scan pointer (the overlap for the next piece;
// not done when a counting hit returns early).
//
// A position inside a run of equal bytes whose window (the bytes any
// signature can read from it) lies within that run, right after a position
// where no candidate matched, has that same answer and is passed over.
//
// On every hit the signature's record is decoded into ctx->sig.main (or a
// variant into ctx->sig.variant), ctx->sig.object.scanPointer moves to the
// hit and ctx->sig.positionPointer to the hit + 1, and AvVirusFlags holds
// the hit's kind. A hit that counts for the object returns the record's
// name (ctx->sig.unmatched = the positions from the hit to the end of the
// range, the hit included); with EngineOptions 0x10 it is handled at once
// (HandleInfectedObject, ReportObjectResult) and matching goes on, null when
// the host stopped. A hit that does not count becomes the pending detection.
// Without a counting hit the current record is cleared and null returned.
// Never allocates; without loaded data nothing matches.
#pragma once

#include "context.h"

namespace av {

const char* MatchSignatures(AvBuffer* ctx, AvU16 length, int mode);

enum : int { kMatchClearBefore = 1, kMatchClearAfter = 2, kMatchCarry = 4 };

// Matches a masked pattern of `count` stored bytes (with control codes)
// against data, never reading at or past `limit`; skip90 steps over data
// bytes 0x90 before every element. Exposed for the tests and the loader.
bool MatchMaskedPattern(const AvU8* pattern, int count, const AvU8* data, const AvU8* limit, bool skip90);

// Matches plain further bytes (stored front/back alternating, see the data
// format) against data; never reads at or past `limit`.
bool MatchPlainFurther(const AvU8* stored, int count, const AvU8* data, const AvU8* limit);

// The part of a further-bytes buffer (byte 0 the record's header byte 5,
// byte 1 the count, then the stored bytes) that fixes the eight data bytes
// after the key: a match needs ReadU64LE(position + 5) & *mask == *value.
void FurtherBytesPrefix(const AvU8* further, uint64_t* value, uint64_t* mask);

// The data bytes a further-bytes buffer fixes one after the other from
// position + 5 on (at most kMaxFurtherBytes into out): plain bytes in data
// order; masked ones up to the first element that takes any byte; none when
// data bytes 0x90 are stepped over. A match needs exactly these bytes there.
int FixedDataBytes(const AvU8* further, AvU8* out);

// The most data bytes a pattern can take when no 0x90 is stepped over: the
// further bytes of a buffer as above, or a pool pattern of `count` stored
// bytes.
int FurtherReach(const AvU8* further);
int PatternReach(const AvU8* pattern, int count);

// The pre-filter's bit for the three bytes at a position.
inline AvU32 PrefilterHash(AvU32 threeBytes) { return (threeBytes * 0x9E3779B1u) >> (32 - kPrefilterBits); }

// The lead filter's bit for the four bytes at a position.
inline AvU32 LeadHash(AvU32 fourBytes) { return (fourBytes * 0x85EBCA77u) >> (32 - kLeadBits); }

// The key filter's bits: the eight bytes after a position (the key and four
// further bytes) in the first table, then in the second table the twelve
// bytes after it (the key and eight further bytes), or the eight once more
// for a signature that fixes eight but not twelve; the five bytes at a
// position (bucket byte and key) in the first table for one that fixes
// fewer than eight.
inline AvU32 KeyFilterHash8(uint64_t afterFirst) {
    return AvU32((afterFirst * 0x9E3779B97F4A7C15ull) >> (64 - kKeyFilterBits));
}
inline AvU32 KeyFilterHash8b(uint64_t afterFirst) {
    return AvU32((afterFirst * 0xD6E8FEB86659FD93ull) >> (64 - kKeyFilterBits));
}
inline AvU32 KeyFilterHash12(uint64_t afterFirst, AvU32 next) {
    return AvU32(((afterFirst * 0xD6E8FEB86659FD93ull) ^ (uint64_t(next) * 0xC2B2AE3D27D4EB4Full)) >>
                 (64 - kKeyFilterBits));
}
inline AvU32 KeyFilterHash5(uint64_t firstFive) {
    return AvU32((firstFive * 0xC2B2AE3D27D4EB4Full) >> (64 - kKeyFilterBits));
}

}  // namespace av
