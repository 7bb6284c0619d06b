// The compression of VBA source text in module streams and the "dir"
// stream (a compressed container: the signature byte 1, then chunks of at
// most 4,096 decompressed bytes, each with a 2-byte header; inside a
// compressed chunk, flag bytes announce 8 tokens each: literal bytes or
// copy tokens whose offset/length split depends on the position in the
// chunk).
//
// The decompressor takes hostile input: every copy token is checked
// against what the chunk has produced, every chunk against the input's
// end, and the output never runs past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

// Compresses `n` bytes into `out` (capacity `cap`); the bytes written, or 0
// when they do not fit.
size_t CompressVbaSource(const uint8_t* in, size_t n, uint8_t* out, size_t cap);
// Decompresses a container of `n` bytes into `out` (capacity `cap`); the
// bytes produced, or -1 for a malformed container or one that does not fit.
// With keepPrefix, a container that turns malformed past its signature
// gives the bytes produced up to there (as applications load a source
// followed by other bytes).
// The most bytes a container of `n` bytes can decompress to (4,096 for
// each chunk its headers give); 0 when it is not a container.
size_t VbaDecompressedBound(const uint8_t* in, size_t n);
long DecompressVbaSource(const uint8_t* in, size_t n, uint8_t* out, size_t cap, bool keepPrefix = false);

}  // namespace av
