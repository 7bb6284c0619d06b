/* The digest the document readers of bench/run-docs print: the CRC-32 of a
 * stream (the one zlib computes), summed over the streams. C and C++. */
#ifndef BENCH_STREAM_DIGEST_H
#define BENCH_STREAM_DIGEST_H

#include <stddef.h>

static unsigned long long crc32_of(const unsigned char* p, size_t n) {
    static unsigned int table[256];
    if (!table[1]) {
        for (unsigned int i = 0; i < 256; ++i) {
            unsigned int c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    unsigned int c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

#endif
