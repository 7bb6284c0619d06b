// Fuzzes the options-file reader: any bytes must give a status, leave a
// refused record untouched, and a taken record must encode again and come
// out of the range check in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "options_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static av::OptionsRecord base = [] {
        av::OptionsRecord r;
        av::SetDefaultOptions(r, "C:\\ZORV\\", 1);
        return r;
    }();
    av::OptionsRecord r = base;
    av::OptionsFileStatus st = av::DecodeOptionsFile(data, size, r);
    static uint8_t before[av::kOptionsFileSize], after[av::kOptionsFileSize];
    av::EncodeOptionsFile(base, before);
    av::EncodeOptionsFile(r, after);
    if (st != av::OptionsFileStatus::kOk && std::memcmp(before, after, sizeof before) != 0) std::abort();
    if (st == av::OptionsFileStatus::kOk) {
        uint16_t words[av::kOptionWordCount] = {};
        av::OptionsToAvFlags(r, words);
        if (std::strlen(r.reportFileName) >= sizeof r.reportFileName) std::abort();
        // Every setting the check resets is then in range: a second check
        // finds nothing, and no setting is named twice.
        av::OptionsSetting reset[av::kOptionsSettingCount];
        const size_t n = av::ResetOutOfRangeOptions(r, base, reset);
        if (n > av::kOptionsSettingCount || av::ResetOutOfRangeOptions(r, base) != 0) std::abort();
        for (size_t i = 1; i < n; ++i)
            if (uint8_t(reset[i]) <= uint8_t(reset[i - 1])) std::abort();
    }
    av::DecodeCustomMessage(data, size > 700 ? 700 : size, r);
    return 0;
}
