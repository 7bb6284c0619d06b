/*
 * Supplies one shared millisecond clock based on steady time, so differences between readings are
 * unaffected by changes to the wall clock.
 */
#include <chrono>

#include "byte_channel.h"

namespace commlib {

namespace {

class SteadyClock : public Clock {
public:
    uint64_t NowMs() override {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }
};

}  // namespace

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace commlib
