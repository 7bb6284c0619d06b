// Documents crafted against the scanner: directories that make lookups
// slow, the host's Stop during a long walk.
#include <gtest/gtest.h>

#include "bytes.h"
#include "testing/doc_scan_fixture.h"

namespace av::testing {
namespace {

// A chain of n storages, each the only child of the one before, named in
// turn "Macros" and "VBA": every "Macros" is a Word 97 container that looks
// up its "VBA" storage, and every entry's storage lies one level up. With
// `onDemand` the header claims 200 DIFAT sectors, more than the DIFAT table
// may hold, so the whole directory is read on demand.
Bytes StorageChain(int n, bool onDemand) {
    CompoundFile cf;
    int parent = 0;
    for (int i = 0; i < n; ++i) parent = cf.AddStorage(parent, i % 2 == 0 ? "Macros" : "VBA");
    Bytes b = cf.Build();
    if (onDemand) {
        SetU32(b, 0x44, 0);
        SetU32(b, 0x48, 200);
    }
    return b;
}

TEST_F(DocScanTest, CraftedDirectoriesAreReadInTimeLinearInTheirEntries) {
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "directory on demand" : "directory tree");
        uint64_t reads[2] = {};
        const int sizes[2] = {1000, 8000};
        for (int k = 0; k < 2; ++k) {
            const Bytes doc = StorageChain(sizes[k], onDemand);
            if (k == 1) {
                ASSERT_GE(doc.size(), 1000000u) << "the large chain is a 1 MB file";
            }
            Put("CHAIN.DOC", doc);
            const uint64_t before = h->document->directoryReads;
            const AvU16 status = Scan("C:\\CHAIN.DOC");
            reads[k] = h->document->directoryReads - before;
            EXPECT_EQ(status, 0) << "read whole, nothing found, no scan error";
            EXPECT_EQ(Codes(AvNotifyIdle).size(), size_t(sizes[k] / 2)) << "one host poll per container";
            seen.clear();
        }
        EXPECT_GE(reads[0], 1000u);
        // Eight times the entries: at most eight times the reads, with a
        // little room for the fixed part of a scan.
        EXPECT_LE(reads[1], 8 * reads[0] + 1000) << reads[0] << " reads for 1,000 entries, " << reads[1]
                                                  << " for 8,000";
    }
}

TEST_F(DocScanTest, StopDuringTheContainerWalkEndsTheScan) {
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "directory on demand" : "directory tree");
        Put("CHAIN.DOC", StorageChain(2000, onDemand));
        int polls = 0;
        answer = [&](AvU16 code) -> AvUPtr {
            if (code == AvNotifyIdle && ++polls == 10) return AV_STATUS_STOPPED;
            return 0;
        };
        const AvU16 status = Scan("C:\\CHAIN.DOC");
        EXPECT_EQ(status & AV_STATUS_STOPPED, AV_STATUS_STOPPED);
        EXPECT_EQ(polls, 10) << "nothing is polled after the stop";
        seen.clear();
    }
}

}  // namespace
}  // namespace av::testing
