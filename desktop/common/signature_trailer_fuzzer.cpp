// Fuzzes the signature trailer parser: the last bytes of a downloaded file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "program_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::SignatureTrailer t;
    if (size >= av::kSignatureTrailerSize) {
        const uint8_t* tail = data + size - av::kSignatureTrailerSize;
        if (av::ParseSignatureTrailer(tail, av::kSignatureTrailerSize, size, t) &&
            t.signedLength != size - av::kSignatureTrailerSize)
            std::abort();
    }
    return 0;
}
