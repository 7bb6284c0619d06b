/*
 * Drives the transfer monitor with a scripted clock and a recording view, then checks the texts,
 * the bar values and the stop request. Each case builds its own Watch, sets a time with At and
 * reports bytes through Progress, so no test has to wait for real time.
 */
#include "transfer_watch.h"

#include <gtest/gtest.h>

#include "test_fakes.h"

namespace {

using commlib_test::ScriptClock;
using updater_test::FakeView;

// The monitor is handed the clock, view and state by reference, so it is declared after them:
// members are built in order of declaration.
struct Watch {
    ScriptClock clock;
    FakeView view;
    updater::RoadState state;
    updater::TransferWatch watch{state, view, clock};

    Watch() {
        state.transferRunning = true;
        state.transferStartMs = clock.now;
    }
    void At(uint64_t seconds) { clock.now = state.transferStartMs + seconds * 1000; }
    // Checks both effects of a limit, the stop request and the cleared timeoutHandled.
    bool Stopped() const { return state.StopRequested() && !state.timeoutHandled; }
};

TEST(TransferWatch, ShowsFilesBytesTimeAndPercent) {
    Watch w;
    w.At(0);
    w.watch.Progress("VIRSIG.DW_", 1, 1000, 0);
    EXPECT_EQ(w.view.items[updater::kItemFile], "VIRSIG.DW_ (1)");
    EXPECT_EQ(w.view.items[updater::kItemFileBytes], "0/1000");
    EXPECT_EQ(w.view.items[updater::kItemTime], "00:00:00");
    w.At(3725);  // an hour, two minutes and five seconds
    w.state.timeoutHandled = true;
    w.watch.Progress("VIRSIG.DW_", 1, 1000, 400);
    // The time text is written before the limits are checked, so it appears even though this call
    // also requests a stop.
    EXPECT_EQ(w.view.items[updater::kItemTime], "01:02:05");
    w.state.ClearStop();  // past the hour limit; the texts are what is checked here
    w.At(10);
    w.state.lastPercent = 40;
    w.watch.Progress("SCANENG.DW_", 2, 3000, 1500);
    EXPECT_EQ(w.view.items[updater::kItemFile], "SCANENG.DW_ (2)");
    EXPECT_EQ(w.view.items[updater::kItemFileBytes], "1500/3000");
    EXPECT_EQ(w.view.items[updater::kItemTotalBytes], "2500");  // 1000 of the first file and 1500
    EXPECT_EQ(w.view.bars.back(), 50);
    EXPECT_EQ(w.watch.StopQuery(), 0);
    EXPECT_GT(w.view.pumps, 0);
}

TEST(TransferWatch, NothingShownWhileNoTransferRuns) {
    Watch w;
    w.state.transferRunning = false;
    // Far beyond both overall limits, yet nothing stops, because Progress returns before it reads
    // the clock.
    w.At(5000);
    EXPECT_EQ(w.watch.Progress("A", 1, 10, 5), 0);
    EXPECT_TRUE(w.view.items.empty());
    EXPECT_FALSE(w.state.StopRequested());
}

TEST(TransferWatch, TimeLimits) {
    {
        // Never a percent: 120 seconds pass, 121 stop.
        Watch w;
        w.At(120);
        // A length of 0 yields no percent, so the shorter first limit stays in force.
        w.watch.Progress("", 0, 0, 0);
        EXPECT_FALSE(w.Stopped());
        w.At(121);
        w.watch.Progress("", 0, 0, 0);
        EXPECT_TRUE(w.Stopped());
        EXPECT_EQ(w.watch.StopQuery(), commlib::kReceiveUserAbort);
    }
    {
        // Stalled at 40%: 31 seconds after the last change.
        Watch w;
        w.At(10);
        w.watch.Progress("A", 1, 1000, 400);
        w.At(40);
        w.watch.Progress("A", 1, 1000, 401);  // more bytes, the same percent
        EXPECT_FALSE(w.Stopped());
        w.At(41);
        // 402 * 100 / 1000 is still 40, so the stall is counted from second 10, when 40 was first
        // shown.
        w.watch.Progress("A", 1, 1000, 402);
        EXPECT_TRUE(w.Stopped());
    }
    {
        // Moving steadily: 1800 seconds pass, 1801 stop.
        Watch w;
        // Each step adds 10000 bytes, exactly one percent, every 20 seconds. That keeps the
        // 30-second stall limit out of play and leaves only the overall limit to fire.
        for (uint64_t s = 0; s <= 1800; s += 20) {
            w.At(s);
            w.watch.Progress("A", 1, 1000000, uint32_t(s * 500));
        }
        EXPECT_FALSE(w.Stopped());
        w.At(1801);
        w.watch.Progress("A", 1, 1000000, 999000);
        EXPECT_TRUE(w.Stopped());
    }
}

TEST(TransferWatch, LyingLengthsStayInBounds) {
    Watch w;
    // The product with 100 needs 64 bits here, and the quotient is then cut to 100.
    w.watch.Progress("A", 1, 10, 0xFFFFFFFFu);  // more bytes than the file holds
    EXPECT_EQ(w.view.bars.back(), 100);
    w.watch.Progress("B", 2, 0xFFFFFFFFu, 5);
    EXPECT_EQ(w.view.items[updater::kItemFileBytes], "5/4294967295");
}

}  // namespace
