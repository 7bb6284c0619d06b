// The unpacker of packed description texts.
#include "descunpack.h"

namespace av {

namespace {

using namespace descfmt;

// Outputs one byte into the text and the history; bytes beyond the limit
// are dropped (the status then says the output is full).
void Emit(DescriptionDecoder* d, uint8_t b, uint8_t* out, uint32_t outLimit) {
    if (d->outPos >= outLimit) return;
    out[d->outPos++] = b;
    d->history[d->writePos++] = b;
}

}  // namespace

int RunDescriptionDecoder(DescriptionDecoder* d, const uint8_t* in, uint32_t inCount, uint8_t* out,
                          uint32_t outLimit) {
    if (inCount == 0) return kUnpackInvalid;
    bool inputExhausted = false, outputFull = false;
    while (!inputExhausted && !outputFull) {
        if (d->outPos >= outLimit) {
            outputFull = true;  // no room left even for an empty text
            break;
        }
        if (d->inPos >= inCount) {
            inputExhausted = true;
            break;
        }
        const uint8_t c = in[d->inPos++];
        d->control = c;
        if (d->inPos >= inCount) {
            // The item's next byte is missing: the control byte waits for
            // more input, which this engine never gives.
            --d->inPos;
            inputExhausted = true;
            break;
        }
        if (c == kEndMarker) {
            if (in[d->inPos++] != kEndConfirm) {
                d->status = kDecoderRunning;
                return kUnpackInvalid;
            }
            for (uint32_t i = 0; i < d->outPos; ++i) out[i] ^= kTextMask;
            return kUnpackComplete;
        }
        if (c <= kMaxLiteral) {
            for (uint32_t k = 0; k < c; ++k) {
                if (d->inPos >= inCount) break;
                Emit(d, in[d->inPos++], out, outLimit);
            }
        } else if (c < kCopyBase) {
            const uint8_t b = in[d->inPos++];
            for (int k = 0; k < (c & kCountMask); ++k) Emit(d, b, out, outLimit);
        } else {
            const unsigned distance = in[d->inPos++] == 0 ? 256u : in[d->inPos - 1];
            const int n = c & kCountMask;
            // Every byte is read as the ring stood before the item.
            for (int k = 0; k < n; ++k) d->copy[k] = d->history[uint8_t(d->writePos - distance + unsigned(k))];
            for (int k = 0; k < n; ++k) Emit(d, d->copy[k], out, outLimit);
        }
        if (d->inPos >= inCount) inputExhausted = true;
        if (d->outPos >= outLimit) outputFull = true;
    }
    d->status = int16_t(outputFull && inputExhausted ? kDecoderBoth
                        : outputFull                 ? kDecoderOutputFull
                                                     : kDecoderInputExhausted);
    return outputFull ? kUnpackOutputFull : kUnpackInvalid;
}

}  // namespace av
