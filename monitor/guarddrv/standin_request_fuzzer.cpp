// Fuzzes the driver's handling of requests from other processes: a header
// and any input must give a reply within the protocol's limits. The first
// byte picks one of the known codes (every one is reached, the test codes
// with and without the switch that allows them) or leaves the header's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "guarddrv_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static av::MonitorStandinState state;
    static const uint32_t kCodes[] = {av::kCodeDriverRegister,  av::kCodeDriverRelease,  av::kCodeDriverResume,
                                      av::kCodeDriverPause,     av::kCodeDriverSetOptions, av::kCodeDriverOptions7,
                                      av::kCodeDriverGetVersions, av::kStandinInject,    av::kStandinQuery,
                                      av::kStandinStop};
    constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];
    if (size < 1 + av::kStandinHeaderSize) return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;
    av::StandinRequest req;
    uint32_t inSize = 0;
    if (!av::DecodeRequestHeader(data, &req.code, &inSize, &req.outSize)) return 0;
    if (pick % 16 < kCodeCount) req.code = kCodes[pick % 16];
    req.clientProcess = pick >> 6;
    state.AllowTestCodes((pick & 0x20) == 0);
    size_t avail = size - av::kStandinHeaderSize;
    if (inSize > avail) inSize = uint32_t(avail);
    req.input.assign(data + av::kStandinHeaderSize, data + av::kStandinHeaderSize + inSize);
    av::MonitorStandinState::Delivery d;
    av::StandinReply r = state.Handle(int(size % 3), req, &d);
    if (r.output.size() > av::kStandinMaxPayload || r.inputBack.size() > av::kStandinMaxPayload) std::abort();
    if (r.output.size() > req.outSize && req.code != av::kStandinQuery) std::abort();
    if (size % 5 == 0) state.ClientClosed(int(size % 3));
    if (size % 7 == 0) state.ProcessEnded(pick >> 6);
    if (size % 11 == 0) state.DropRegistration();
    // The pause count is the sum of the pauses the processes hold.
    if (state.status().paused != 0 && state.PausingProcesses().empty()) std::abort();
    return 0;
}
