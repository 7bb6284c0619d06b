// The state of the virus-name list a context keeps between the list calls
// (one member of AvBuffer). A plain record without pointers: a duplicate's
// byte copy is a valid state, and a new context starts zero-filled (no kind
// mask set yet, which counts as every kind).
#pragma once

#include <cstdint>

#include "scaneng.h"

namespace av {

// Longest own name a record can hold: its length byte, NUL included.
constexpr int kListNameSize = 256;

struct NameListState {
    bool kindMaskSet;        // false until the first _DllAvFindFirstVirusName
    AvU16 kindMask;          // 0xFFFF every kind, else record categories
    AvU32 position;          // list position of the entry loaded last
    AvU32 recordOffset;      // its offset in the records block (length word)
    bool offsetFromWalk;     // position/recordOffset came from a walk over all records
    bool holdsMain;          // the main record slot was last filled by the list
    char name[kListNameSize];  // the name of the entry loaded last, unmasked
};

}  // namespace av
