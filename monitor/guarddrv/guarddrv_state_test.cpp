/*
 * These tests call the request handler directly, with invented client numbers and process ids, and
 * check its replies and the status it keeps. Req and FromProcess build the requests, and StatusOf
 * reads the status word out of a reply. Each test makes its own state object, so no registration
 * or count passes from one test to another. Deliveries are only inspected, never sent, so the
 * window values need not belong to real windows.
 */
#include <gtest/gtest.h>

#include "bytes.h"
#include "guarddrv_state.h"

namespace av {
namespace {

// The default outSize of 4 holds exactly one status word. clientProcess keeps its default, so all
// pauses sent this way are booked to one process; tests that tell processes apart use FromProcess.
StandinRequest Req(uint32_t code, std::vector<uint8_t> input = {}, uint32_t outSize = 4) {
    StandinRequest r;
    r.code = code;
    r.input = std::move(input);
    r.outSize = outSize;
    return r;
}

// A reply without a status reads as 0xDEAD, so it cannot pass for a refusal (0) or a success (1).
uint32_t StatusOf(const StandinReply& r) { return r.output.size() >= 4 ? ReadU32LE(r.output.data()) : 0xDEAD; }

std::vector<uint8_t> RegisterBlock(uintptr_t window) {
    std::vector<uint8_t> b(kDriverRegisterBlockSize);
    EncodeDriverRegisterBlock(window, kDriverDetectionMessage, b.data());
    return b;
}

TEST(MonitorStandinState, RegisterPauseResumeReleaseFromSeveralClients) {
    MonitorStandinState s;
    StandinReply r = s.Handle(1, Req(kCodeDriverRegister, RegisterBlock(0x4242)), nullptr);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(StatusOf(r), 1u);
    EXPECT_EQ(s.status().registered, 1u);
    EXPECT_EQ(s.status().window, 0x4242u);

    EXPECT_EQ(StatusOf(s.Handle(2, Req(kCodeDriverPause), nullptr)), 1u);
    EXPECT_EQ(s.status().paused, 1u);
    MonitorStandinState::Delivery d;
    std::vector<uint8_t> inject = EncodeInjectRequest(InjectRequest{0, 3, 0, true, "V", "C:\\X"});
    // The registration still stands here; the pause alone holds the detection back.
    r = s.Handle(3, Req(kStandinInject, inject), &d);
    EXPECT_FALSE(d.wanted);  // no events while paused
    EXPECT_EQ(StatusOf(r), kInjectNotDelivered);

    EXPECT_EQ(StatusOf(s.Handle(2, Req(kCodeDriverResume), nullptr)), 1u);
    // The same block now goes through without a new registration, since a pause leaves the window
    // and message in place.
    r = s.Handle(3, Req(kStandinInject, inject), &d);
    EXPECT_TRUE(d.wanted);
    EXPECT_EQ(d.window, uintptr_t(0x4242));
    EXPECT_EQ(d.request.object, "C:\\X");

    // procstop's release: another client, no output buffer.
    r = s.Handle(4, Req(kCodeDriverRelease, {}, 0), nullptr);
    EXPECT_TRUE(r.handled);
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(s.status().registered, 0u);
    // The delivery still says wanted from the successful inject above, so this also checks that
    // Handle clears the flag when it refuses.
    s.Handle(3, Req(kStandinInject, inject), &d);
    EXPECT_FALSE(d.wanted);
    // These totals count requests and do not fall again, unlike registered and paused, which show
    // the present state.
    EXPECT_EQ(s.status().registrations, 1u);
    EXPECT_EQ(s.status().pauses, 1u);
    EXPECT_EQ(s.status().resumes, 1u);
    EXPECT_EQ(s.status().releases, 1u);
}

// The pause count is the driver's, whoever asks: the monitor (one handle,
// kept open) pairs the pause around each action with a resume and counts its
// switch as one pause; the desktop opens a handle for each request.
TEST(MonitorStandinState, PausesAreCountedForAllCallers) {
    const std::vector<uint8_t> inject = EncodeInjectRequest(InjectRequest{0, 3, 0, true, "V", "C:\\X"});
    struct Step {
        int client;     // 1 the monitor; others one desktop request each
        uint32_t code;  // pause or resume
    };
    // Switch and action send identical requests from client 1, and the scan differs only in its
    // client numbers. The handler cannot tell them apart, so the cases pass only if pauses are
    // counted rather than kept as an on/off flag.
    const Step kMonitorOff = {1, kCodeDriverPause}, kMonitorOn = {1, kCodeDriverResume};
    const Step kActionStart = {1, kCodeDriverPause}, kActionEnd = {1, kCodeDriverResume};
    const Step kScanStart = {20, kCodeDriverPause}, kScanEnd = {21, kCodeDriverResume};
    // Traced for the switch turned on during a scan: off gives 1, scan start 2, on 1, so nothing
    // is delivered; the scan's end gives 0 and delivery resumes. In the last case two resumes at 0
    // leave 0, and the following pair goes to 1 and back to 0.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool delivered;  // whether a detection reaches the monitor afterwards
    } cases[] = {
        {"switched off, then an action", {kMonitorOff, kActionStart, kActionEnd}, false},
        {"switched off, then a desktop scan", {kMonitorOff, kScanStart, kScanEnd}, false},
        {"switched off and on again", {kMonitorOff, kActionStart, kActionEnd, kMonitorOn}, true},
        {"an action during a desktop scan", {kScanStart, kActionStart, kActionEnd}, false},
        {"... and the scan ends", {kScanStart, kActionStart, kActionEnd, kScanEnd}, true},
        {"switched on during a desktop scan", {kMonitorOff, kScanStart, kMonitorOn}, false},
        {"... and the scan ends", {kMonitorOff, kScanStart, kMonitorOn, kScanEnd}, true},
        {"a resume too many does not go below 0", {kScanEnd, kScanEnd, kActionStart, kActionEnd}, true},
    };
    for (const Case& c : cases) {
        MonitorStandinState s;
        s.Handle(1, Req(kCodeDriverRegister, RegisterBlock(0x4242)), nullptr);
        for (const Step& step : c.steps) {
            EXPECT_EQ(StatusOf(s.Handle(step.client, Req(step.code), nullptr)), 1u) << c.what;
            // A desktop connection closes after its single request, and its pause must outlive it.
            // Client 1 stays open, because closing it would end the registration and no case could
            // deliver.
            if (step.client != 1) s.ClientClosed(step.client);
        }
        MonitorStandinState::Delivery d;
        s.Handle(30, Req(kStandinInject, inject), &d);
        EXPECT_EQ(d.wanted, c.delivered) << c.what;
        // Checked beside the delivery, so that a missing detection is put down to the pause count
        // and not to a lost registration.
        EXPECT_EQ(s.status().paused == 0, c.delivered) << c.what;
    }
}

TEST(MonitorStandinState, ClosingTheRegisteringHandleEndsTheRegistration) {
    MonitorStandinState s;
    s.Handle(1, Req(kCodeDriverRegister, RegisterBlock(7)), nullptr);
    // Client 2 never registered, so its closing must change nothing.
    s.ClientClosed(2);
    EXPECT_EQ(s.status().registered, 1u);
    s.ClientClosed(1);
    EXPECT_EQ(s.status().registered, 0u);
}

TEST(MonitorStandinState, BlocksAndBadRequests) {
    MonitorStandinState s;
    // 14 bytes is the smallest input accepted for the version block; the 13-byte request further
    // down is refused.
    StandinReply r = s.Handle(1, Req(kCodeDriverGetVersions, std::vector<uint8_t>(14)), nullptr);
    EXPECT_EQ(StatusOf(r), 1u);
    DriverVersionBlock v;
    ASSERT_TRUE(DecodeDriverVersionBlock(r.inputBack.data(), r.inputBack.size(), v));
    EXPECT_EQ(v.format, 1);
    EXPECT_EQ(v.engineVersion, 2216);
    EXPECT_EQ(StatusOf(s.Handle(1, Req(kCodeDriverGetVersions, std::vector<uint8_t>(13)), nullptr)), 0u);

    std::vector<uint8_t> options(12);
    // Word 1 starts at byte 4 of the block, after the 4 bytes of word 0.
    WriteU32LE(options.data() + 4, 0xFFFFF7FE);
    EXPECT_EQ(StatusOf(s.Handle(1, Req(kCodeDriverSetOptions, options), nullptr)), 1u);
    EXPECT_EQ(s.status().options.words[1], 0xFFFFF7FEu);
    EXPECT_EQ(StatusOf(s.Handle(1, Req(kCodeDriverSetOptions, std::vector<uint8_t>(8)), nullptr)), 0u);
    EXPECT_EQ(StatusOf(s.Handle(1, Req(kCodeDriverOptions7, options), nullptr)), 1u);
    // Of the three requests above only the first counts: the 8-byte block was refused, and
    // kCodeDriverOptions7 is answered without touching the options or their count.
    EXPECT_EQ(s.status().optionsSet, 1u);

    EXPECT_EQ(StatusOf(s.Handle(1, Req(kCodeDriverRegister, std::vector<uint8_t>(5)), nullptr)), 0u);
    EXPECT_EQ(s.status().registered, 0u);
    // Unknown codes show in handled, not in a status of 0, which would mean a known request with a
    // bad block.
    EXPECT_FALSE(s.Handle(1, Req(5), nullptr).handled);
    EXPECT_FALSE(s.Handle(1, Req(0x9999), nullptr).handled);

    // The whole status needs kStandinStatusSize bytes of room; with the default of 4 the reply
    // would be cut short and could not be checked in full.
    r = s.Handle(1, Req(kStandinQuery, {}, kStandinStatusSize), nullptr);
    StandinStatus st;
    EXPECT_TRUE(DecodeStandinStatus(r.output.data(), r.output.size(), st));
    EXPECT_EQ(st.optionsSet, 1u);
    EXPECT_FALSE(s.stopRequested());

    // A server that applies the options itself: counted once applied.
    MonitorStandinState later;
    later.CountOptionsWhenApplied(true);
    EXPECT_EQ(StatusOf(later.Handle(1, Req(kCodeDriverSetOptions, options), nullptr)), 1u);
    EXPECT_EQ(StatusOf(later.Handle(1, Req(kCodeDriverSetOptions, std::vector<uint8_t>(8)), nullptr)), 0u);
    EXPECT_EQ(later.status().options.words[1], 0xFFFFF7FEu);
    // The new words are visible already while the count is still 0. The refused block must not be
    // pending either, or OptionsApplied would raise the count to 2.
    EXPECT_EQ(later.status().optionsSet, 0u);
    later.OptionsApplied();
    EXPECT_EQ(later.status().optionsSet, 1u);
    // Nothing is pending any more, so a second call adds 0.
    later.OptionsApplied();
    EXPECT_EQ(later.status().optionsSet, 1u);
    // Stopping only sets a flag for the server to read; the state object goes on working.
    EXPECT_TRUE(s.Handle(1, Req(kStandinStop, {}, 0), nullptr).handled);
    EXPECT_TRUE(s.stopRequested());
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// Like Req, but with a chosen sender process and no input, for tests where it matters who holds a
// pause.
StandinRequest FromProcess(uint32_t code, uint32_t process) {
    StandinRequest r;
    r.code = code;
    r.outSize = 4;
    r.clientProcess = process;
    return r;
}

TEST(MonitorStandinState, PausesAreHeldByTheSendersProcess) {
    MonitorStandinState s;
    s.Handle(1, FromProcess(kCodeDriverPause, 100), nullptr);  // guardmon's switch
    s.Handle(2, FromProcess(kCodeDriverPause, 200), nullptr);  // a desktop scan
    s.Handle(3, FromProcess(kCodeDriverPause, 200), nullptr);
    EXPECT_EQ(s.status().paused, 3u);
    // Each process is listed once however many pauses it holds, in ascending order of id because
    // the counts sit in a std::map.
    EXPECT_EQ(s.PausingProcesses(), (std::vector<uint32_t>{100, 200}));
    // The desktop is killed: its two pauses go, guardmon's stays.
    s.ProcessEnded(200);
    EXPECT_EQ(s.status().paused, 1u);
    // The entry of 200 went with the first call, so reporting the same end twice must not take
    // away the pause of 100.
    s.ProcessEnded(200);
    EXPECT_EQ(s.status().paused, 1u);
    // A resume from a process holding none gives back another's pause.
    s.Handle(4, FromProcess(kCodeDriverResume, 300), nullptr);
    EXPECT_EQ(s.status().paused, 0u);
    EXPECT_TRUE(s.PausingProcesses().empty());
    // With no pauses left there is no holder to take one from, and the count must stay at 0.
    s.Handle(4, FromProcess(kCodeDriverResume, 300), nullptr);
    EXPECT_EQ(s.status().paused, 0u);
    // Its own pause first.
    s.Handle(1, FromProcess(kCodeDriverPause, 100), nullptr);
    s.Handle(2, FromProcess(kCodeDriverPause, 200), nullptr);
    // Both hold one pause here. Taking the first entry regardless of the sender would remove that
    // of 100 and leave 200 in the list.
    s.Handle(2, FromProcess(kCodeDriverResume, 200), nullptr);
    EXPECT_EQ(s.PausingProcesses(), std::vector<uint32_t>{100});
}

TEST(MonitorStandinState, TestCodesAreRefusedWhenOff) {
    MonitorStandinState s;
    s.AllowTestCodes(false);
    for (uint32_t code : {uint32_t(kStandinInject), uint32_t(kStandinQuery), uint32_t(kStandinStop)}) {
        StandinReply r = s.Handle(1, FromProcess(code, 1), nullptr);
        // Refused codes look just like unknown ones: not handled, and without even a status word.
        EXPECT_FALSE(r.handled) << code;
        EXPECT_TRUE(r.output.empty());
    }
    EXPECT_FALSE(s.stopRequested());
    // Turning the test codes off must leave the driver's ordinary requests working.
    EXPECT_TRUE(s.Handle(1, FromProcess(kCodeDriverPause, 1), nullptr).handled);
}

TEST(MonitorStandinState, ADroppedRegistrationEndsIt) {
    MonitorStandinState s;
    std::vector<uint8_t> b(kDriverRegisterBlockSize);
    EncodeDriverRegisterBlock(0x77, kDriverDetectionMessage, b.data());
    StandinRequest r = FromProcess(kCodeDriverRegister, 1);
    r.input = b;
    s.Handle(1, r, nullptr);
    EXPECT_EQ(s.status().registered, 1u);
    // No client sends a release or closes here; the server ends the registration by itself. The
    // window must read 0 afterwards, so that the status does not name one that is gone.
    s.DropRegistration();
    EXPECT_EQ(s.status().registered, 0u);
    EXPECT_EQ(s.status().window, 0u);
}

}  // namespace
}  // namespace av
