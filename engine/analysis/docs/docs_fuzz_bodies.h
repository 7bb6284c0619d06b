// The bodies of the document layer's fuzzers, shared by the libFuzzer
// targets and the test that replays their kept inputs. Each must never
// crash, hang, leak, or change a document's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

// The OLE2 reader and writer: byte 0 chooses the memory budget (tree or
// on-demand modes) and the page cache; the rest is the compound file,
// which is opened, enumerated, read whole, written in small ranges and has
// a stream unlinked.
void FuzzOle2Once(const uint8_t* data, size_t size);
// The document scan with the macro parsers, heuristics and removers: byte 0
// chooses the name (.DOC/.DOT/.XLS), the action and the options; the rest
// is the document, scanned through _DllAvScanFile.
void FuzzDocumentScanOnce(const uint8_t* data, size_t size);
// The VBA decompressor on arbitrary containers (and the compressor on the
// same bytes, whose output must decompress to them).
void FuzzVbaDecompressOnce(const uint8_t* data, size_t size);

}  // namespace av
