// Fuzzes the customer-help text made from "CUSTOMER.TXT", a file anyone can
// edit: every shown line stays within its limit and ends in the edit's
// soft break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "about_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = mon::CustomerHelpText(in);
    size_t from = 0;
    while (from < out.size()) {
        const size_t brk = out.find("\r\r\n", from);
        if (brk == std::string::npos || brk - from > mon::kCustomerLineMax) std::abort();
        from = brk + 3;
    }
    return 0;
}
