// The WriteLoopTracker: finds decryption loops in the pattern of writes into
// the program image. A loop is a run of writes whose addresses step by the
// same small stride (at most 2 bytes either way); the strongest loop becomes
// the main loop, which the extension and rescan rules follow.
#include <cstring>

#include "cpu.h"

namespace av {

namespace {

constexpr AvI32 kMaxStride = 2;
constexpr AvU32 kMainLoopElection = 50;

AvI32 Distance(AvU32 a, AvU32 b) { return AvI32(a) - AvI32(b); }

}  // namespace

void ResetTracker(WriteLoopTracker* t) {
    // Zeroing leaves mainLoop at 0, which is a valid candidate index, so -1 must be set afterwards
    // to mean none elected.
    std::memset(t, 0, sizeof *t);
    t->mainLoop = -1;
}

// A loop has to prove itself over several writes. For 100, 101, 102, 103 after a reset, 101 sets
// the stride to 1, 102 sets lastLoopStep, and 103 makes a candidate with count 1; 104 raises it to
// 2.
void TrackCandidateWrite(Cpu& c, AvU32 w) {
    WriteLoopTracker& t = c.tracker;
    bool near = false;
    AvI32 d = 0;
    // Walks back from the newest entry, so the most recent near address decides the stride;
    // ringUsed keeps the walk off slots not yet written.
    for (int k = 0, slot = t.ringNewest; k < t.ringUsed; ++k, slot = slot == 0 ? 4 : slot - 1) {
        d = Distance(w, t.ring[slot]);
        if (d >= -kMaxStride && d <= kMaxStride) {
            near = true;
            break;
        }
    }
    // A repeated address returns before the ring is updated, so it neither breaks a stride nor
    // pushes out older addresses.
    if (near && d == 0) return;
    if (near) {
        if (d != t.lastStride) {
            t.lastStride = d;
        } else if (Distance(w, t.lastLoopStep) != d) {
            t.lastLoopStep = w;
        } else {
            // The write continues a loop.
            int hit = -1;
            const int first = (t.candidates[0].used && t.candidates[1].used && t.candidates[1].made < t.candidates[0].made) ? 1 : 0;
            for (int k = 0; k < 2; ++k) {
                const int i = first ^ k;
                // A negative stride works through unsigned wraparound: adding AvU32(-1) steps back
                // by one.
                if (t.candidates[i].used && t.candidates[i].lastAddress + AvU32(d) == w) {
                    hit = i;
                    break;
                }
            }
            if (hit >= 0) {
                LoopCandidate& m = t.candidates[hit];
                m.lastAddress = w;
                ++m.count;
                if (c.firstExtensionAllowed) {
                    const AvU32 interval = c.executed - t.previousIteration;
                    if (interval == t.interval) ++t.equalIntervals;
                    else t.interval = interval;
                    t.previousIteration = c.executed;
                }
            } else {
                int slot;
                if (!t.candidates[0].used) slot = 0;
                else if (!t.candidates[1].used) slot = 1;
                else slot = t.candidates[1].count < t.candidates[0].count ? 1 : 0;
                t.candidates[slot] = LoopCandidate{w, 1, true, ++t.madeCounter};
            }
            t.lastLoopStep = w;
        }
    }
    t.ringNewest = t.ringNewest == 4 ? 0 : t.ringNewest + 1;
    t.ring[t.ringNewest] = w;
    if (t.ringUsed < 5) ++t.ringUsed;
}

AvU32 MainLoopCount(const WriteLoopTracker& t) { return t.mainLoop >= 0 ? t.candidates[t.mainLoop].count : 0; }

void ElectMainLoop(WriteLoopTracker* t) {
    // An elected loop keeps its place until ForgetLoops or ResetTracker clears it, even if the
    // other candidate overtakes it.
    if (t->mainLoop >= 0) return;
    int best = -1;
    for (int i = 0; i < 2; ++i)
        if (t->candidates[i].used && (best < 0 || t->candidates[i].count > t->candidates[best].count)) best = i;
    if (best >= 0 && t->candidates[best].count >= kMainLoopElection) t->mainLoop = best;
}

void ForgetLoops(WriteLoopTracker* t) {
    // Only the counts are cleared: a loop still running matches its kept lastAddress and counts on
    // from 0, needing 50 more steps for election.
    for (LoopCandidate& m : t->candidates) m.count = 0;
    t->mainLoop = -1;
}

}  // namespace av
