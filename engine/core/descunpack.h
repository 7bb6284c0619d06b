// The unpacker of one packed description text (format: descformat.h).
//
// Pure code: no allocation, no port layer, no engine context, so the
// engine's description reader and our packer's dump (tools/infoc) share it.
// The decoder never reads beyond `inCount` input bytes and never writes
// beyond `outLimit` output bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "descformat.h"

namespace av {

// Results of RunDescriptionDecoder.
enum : int {
    kUnpackInvalid = 0,     // an invalid item, or the input ended before the end marker
    kUnpackOutputFull = 1,  // the text reached outLimit bytes before its end marker
    kUnpackComplete = 2,    // the end marker was reached; the text is unmasked
};

// Decoder status bits while it runs.
enum : int16_t {
    kDecoderRunning = 0,
    kDecoderOutputFull = -1,
    kDecoderInputExhausted = -2,
    kDecoderBoth = -3,
};

// The decoder's state for one text: the history ring, the positions and the
// status. Start each text with a zero-filled (value-initialised) decoder.
struct DescriptionDecoder {
    uint8_t history[descfmt::kHistorySize];
    uint8_t writePos;       // next history byte to write
    uint8_t control;        // control byte of the item being carried out
    uint8_t copy[descfmt::kCountMask];  // the bytes a copy item reads
    uint32_t inPos;
    uint32_t outPos;        // bytes output so far
    int16_t status;
};

// Unpacks the packed bytes in[0..inCount) into out. Output stops at
// outLimit bytes: a text is usable only when it is shorter than outLimit
// (kUnpackComplete); on kUnpackComplete d->outPos holds its length and
// out[0..outPos) the text, already exclusive-ored with the text mask.
int RunDescriptionDecoder(DescriptionDecoder* d, const uint8_t* in, uint32_t inCount, uint8_t* out,
                          uint32_t outLimit);

}  // namespace av
