// Steps of the data load shared by datafile.cpp and datadrop.cpp.
#pragma once

#include "context.h"

namespace av {

// Drops the signatures that the keep and drop masks exclude and renumbers
// the record references (filtered load). 0, 10 no memory, -1 inconsistent
// data.
AvU16 DropSignatures(AvBuffer* ctx);

// Builds the bucket counts (into the chain entry of each bucket's first
// signature), the filter words and the pre-filter. The tables are checked.
void BuildMatchFilters(AvBuffer* ctx);

// Builds the matcher's views of the further bytes, its key filter, its
// window and the searches of the long runs of equal keys (tables loaded);
// false when memory runs out.
bool BuildFurtherViews(AvBuffer* ctx);
bool BuildRunSearches(AvBuffer* ctx);

// "<data directory>\<name>" into out; false when it does not fit.
bool ComposeDataPath(AvBuffer* ctx, const char* name, char* out, size_t outSize);

// Frees every table the context owns and clears the table fields.
void FreeSignatureTables(AvBuffer* ctx);

}  // namespace av
