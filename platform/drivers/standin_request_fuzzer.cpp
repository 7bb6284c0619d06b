// Fuzzes the stand-in's handling of requests from other processes: a header
// and any input must give a reply within the protocol's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "monitor_standin_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static av::MonitorStandinState state;
    if (size < av::kStandinHeaderSize) return 0;
    av::StandinRequest req;
    uint32_t inSize = 0;
    if (!av::DecodeRequestHeader(data, &req.code, &inSize, &req.outSize)) return 0;
    size_t avail = size - av::kStandinHeaderSize;
    if (inSize > avail) inSize = uint32_t(avail);
    req.input.assign(data + av::kStandinHeaderSize, data + av::kStandinHeaderSize + inSize);
    av::MonitorStandinState::Delivery d;
    av::StandinReply r = state.Handle(int(size % 3), req, &d);
    if (r.output.size() > av::kStandinMaxPayload || r.inputBack.size() > av::kStandinMaxPayload) std::abort();
    if (size % 5 == 0) state.ClientClosed(int(size % 3));
    return 0;
}
