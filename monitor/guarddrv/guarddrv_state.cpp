/*
 * Each request changes one shared status and gets a reply, or for an injected detection a delivery
 * for the server to carry out after the call. Handle takes the requests; ClientClosed,
 * ProcessEnded and DropRegistration change the same state when a connection, process or window
 * goes away. The total in status_.paused equals the sum of the counts in pausesBy_, so both must
 * move together. No lock is taken here, so calls from several threads have to be serialised by the
 * caller.
 */
#include "guarddrv_state.h"

#include "bytes.h"

namespace av {

namespace {

// A refused block is still a handled request, with status 0; only an unknown code leaves handled
// false. With room for fewer than 4 bytes the status is dropped, and the request still succeeds.
void PutStatus(StandinReply& reply, uint32_t outSize, uint32_t status) {
    reply.handled = true;
    if (outSize >= 4) {
        reply.output.resize(4);
        WriteU32LE(reply.output.data(), status);
    }
}

// A count no pairing of callers reaches; a runaway caller stops here.
constexpr uint32_t kMaxPauseCount = 0xFFFF;

}  // namespace

DriverVersionBlock StandinVersionBlock() {
    DriverVersionBlock v;
    v.format = 1;
    v.engineVersion = 2216;
    v.dataVersion = 100;
    v.engineYear = 1998;
    v.engineMonth = 12;
    v.engineDay = 1;
    v.dataYear = 1998;
    v.dataMonth = 12;
    v.dataDay = 1;
    return v;
}

MonitorStandinState::MonitorStandinState() : versions_(StandinVersionBlock()) {}

StandinReply MonitorStandinState::Handle(int client, const StandinRequest& req, Delivery* delivery) {
    StandinReply reply;
    // Cleared first, so a Delivery reused from an earlier call does not ask for that detection
    // again.
    if (delivery) delivery->wanted = false;
    if (!testCodes_ && req.code >= kStandinInject) return reply;  // fails like an unknown code
    const uint8_t* in = req.input.data();
    size_t inSize = req.input.size();
    switch (req.code) {
    case kCodeDriverRegister: {
        uintptr_t window = 0;
        uint32_t message = 0;
        // Decoded into locals, so a refused block leaves the present registration as it was.
        if (!DecodeDriverRegisterBlock(in, inSize, &window, &message)) {
            PutStatus(reply, req.outSize, 0);
            break;
        }
        status_.registered = 1;
        status_.window = window;
        status_.message = message;
        ++status_.registrations;
        // ClientClosed compares against this; -1 means that nobody is registered.
        registeredClient_ = client;
        PutStatus(reply, req.outSize, kDriverStatusOk);
        break;
    }
    case kCodeDriverRelease:
        status_.registered = 0;
        status_.window = 0;
        ++status_.releases;
        registeredClient_ = -1;
        PutStatus(reply, req.outSize, kDriverStatusOk);
        break;
    case kCodeDriverResume:
        if (status_.paused > 0) {
            --status_.paused;
            // With {100: 1, 200: 2}, a resume from 300 has no pause of its own and takes that of
            // 100, the lowest id. An entry that reaches 0 is erased, so PausingProcesses names
            // holders only.
            auto own = pausesBy_.find(req.clientProcess);
            if (own == pausesBy_.end()) own = pausesBy_.begin();
            if (own != pausesBy_.end() && --own->second == 0) pausesBy_.erase(own);
        }
        ++status_.resumes;
        PutStatus(reply, req.outSize, kDriverStatusOk);
        break;
    case kCodeDriverPause:
        // At the limit both counts stay put, which keeps the sum equal; the caller still gets OK.
        if (status_.paused < kMaxPauseCount) {
            ++status_.paused;
            ++pausesBy_[req.clientProcess];
        }
        ++status_.pauses;
        PutStatus(reply, req.outSize, kDriverStatusOk);
        break;
    case kCodeDriverSetOptions:
        if (DecodeDriverOptionBlock(in, inSize, status_.options)) {
            // The options are already stored; only the count waits, until OptionsApplied.
            ++(countOptionsLater_ ? optionsPending_ : status_.optionsSet);
            PutStatus(reply, req.outSize, kDriverStatusOk);
        } else {
            PutStatus(reply, req.outSize, 0);
        }
        break;
    case kCodeDriverOptions7:
        PutStatus(reply, req.outSize, inSize >= kDriverOptionBlockSize ? kDriverStatusOk : 0);
        break;
    case kCodeDriverGetVersions:
        if (inSize >= kDriverVersionBlockSize) {
            // The versions return through the input buffer; the output carries just the status.
            reply.inputBack.resize(kDriverVersionBlockSize);
            EncodeDriverVersionBlock(versions_, reply.inputBack.data());
            PutStatus(reply, req.outSize, kDriverStatusOk);
        } else {
            PutStatus(reply, req.outSize, 0);
        }
        break;
    case kStandinInject: {
        InjectRequest inject;
        bool deliverable = status_.registered && !status_.paused;
        if (DecodeInjectRequest(in, inSize, inject) && deliverable && delivery) {
            delivery->wanted = true;
            delivery->window = uintptr_t(status_.window);
            delivery->message = status_.message;
            delivery->request = inject;
            // No status is written here, because the result is known only after the server has
            // delivered.
            reply.handled = true;
        } else {
            PutStatus(reply, req.outSize, kInjectNotDelivered);
        }
        break;
    }
    case kStandinQuery:
        reply.handled = true;
        reply.output = EncodeStandinStatus(status_);
        // A short buffer gets the front part of the status rather than a failure.
        if (reply.output.size() > req.outSize) reply.output.resize(req.outSize);
        break;
    case kStandinStop:
        reply.handled = true;
        stopRequested_ = true;
        break;
    default:
        reply.handled = false;  // an unknown code fails like DeviceIoControl
        break;
    }
    return reply;
}

void MonitorStandinState::ProcessEnded(uint32_t process) {
    auto it = pausesBy_.find(process);
    if (it == pausesBy_.end()) return;
    // Unsigned, so held at 0 instead of wrapping. With 3 pauses of which the process held 2, 1
    // remains.
    status_.paused = it->second <= status_.paused ? status_.paused - it->second : 0;
    pausesBy_.erase(it);
}

std::vector<uint32_t> MonitorStandinState::PausingProcesses() const {
    std::vector<uint32_t> out;
    for (const auto& p : pausesBy_) out.push_back(p.first);
    return out;
}

void MonitorStandinState::DropRegistration() {
    status_.registered = 0;
    status_.window = 0;
    registeredClient_ = -1;
}

void MonitorStandinState::ClientClosed(int client) {
    if (client == registeredClient_) {
        status_.registered = 0;
        status_.window = 0;
        registeredClient_ = -1;
    }
}

}  // namespace av
