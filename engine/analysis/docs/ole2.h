// The engine's reader and writer of OLE2 compound files.
//
// It opens the file the file scan has open, builds the directory tree,
// finds storages and streams by name, reads and overwrites stream
// bytes in place, zeroes ranges, unlinks a stream from the directory and
// matches stream ranges against the signatures. It never grows or shrinks a
// file, never allocates sectors and never changes a stream's size.
//
// Hostile input: every sector number is checked against the file size and
// the allocation tables, every chain walk is bounded by the number of
// sectors the file can hold (a longer walk is a cycle and ends the chain),
// directory links outside the directory are no links, and an entry reached
// twice fails the open. All file access goes through the page cache
// (doc_io.h), which never reads or writes outside the file's bytes.
//
// Results are 0 / -1 unless said. Names are compared as stored (ignoring
// case), and after folding (FoldEntryName) where no stored name is equal.
#pragma once

#include "document_state.h"

namespace av {

// Opens the document: reads the header, the allocation tables and the
// directory. -1 when a document is already open, or when the file is not a
// readable compound file (signature, a FAT sector count of 0, no directory,
// a DIFAT sector count above 256, a table or directory that cannot be read,
// an entry name longer than 64 bytes, an entry reached twice); -2
// (kDocumentOtherSectorSize) for a compound file whose sector shift is not
// 9, which this reader does not read; nothing is held then. Tables and
// trees that cannot be allocated switch that part to reading on demand
// from the file.
constexpr int kDocumentOtherSectorSize = -2;
int OpenDocument(DocumentState* d, const char* path, AvFileHandle file, AvU32 fileSize);
// -1 when nothing is open; else releases everything the open built.
int CloseDocument(DocumentState* d);

// Folds a stored UTF-16 entry name: ASCII letters, digits and spaces are
// kept (the walk moves two bytes on), as are U+0131 and U+017F as the
// ASCII letters they upper-case to ("I", "S"); any other byte is skipped
// alone, two zero bytes end it. At most 32 characters. False for a stored length of 0
// or above 64.
bool FoldEntryName(const AvU8* raw, AvU16 storedLength, char* out);
// Equal length, equal letters ignoring ASCII case.
bool NamesEqual(const char* a, const char* b);

// A name to look an entry up by: its UTF-16 form, terminator not counted.
// A lookup takes the child whose stored name is this one (ignoring case as
// compound files do: upper-cased by the simple mapping over all of
// Unicode), else the only child whose folded name is this one's.
// Where several children fit, it finds none and marks the document
// (namesAmbiguous): its scan is then incomplete.
constexpr AvU32 kMaxEntryNameUnits = 31;
struct EntryName {
    AvU16 units[kMaxEntryNameUnits];
    AvU32 count;
};
// An ASCII name; false when it is longer than an entry name can be.
bool MakeEntryName(const char* text, EntryName* out);

// With storage null: the root. Else the storage of that name directly under
// `storage`. The node is copied into *out; out, or null when not found.
DirectoryNode* OpenStorage(DocumentState* d, DirectoryNode* out, const DirectoryNode* storage, const char* name);
// The stream of that name directly under `storage`, position 0.
DirectoryNode* OpenStream(DocumentState* d, DirectoryNode* out, const DirectoryNode* storage, const char* name);
DirectoryNode* OpenStreamNamed(DocumentState* d, DirectoryNode* out, const DirectoryNode* storage,
                               const EntryName& name);
// The storage that holds `node`; out or null.
DirectoryNode* GetParentStorage(DocumentState* d, DirectoryNode* out, const DirectoryNode* node);
// Loads entry `id` as a node (tree mode: the built node; on demand: read
// from the file). False when the entry is missing or unusable.
bool LoadEntry(DocumentState* d, AvU32 id, DirectoryNode* out);

// Pre-order enumeration: the first call (cursor->started false) gives the
// root, each later call the next entry. -1 at the end.
struct DirectoryCursor {
    bool started;
    AvU32 id;
    AvU32 steps;
};
int NextDirectoryEntry(DocumentState* d, DirectoryCursor* cursor, DirectoryNode* out);

// Move up to `length` bytes at the node's position, never past its size;
// the bytes moved (a chain that ends early or a short transfer ends it).
AvU32 ReadStream(DocumentState* d, DirectoryNode* node, void* buffer, AvU32 length);
AvU32 WriteStream(DocumentState* d, DirectoryNode* node, const void* buffer, AvU32 length);
// Mode 1 from the start, 2 back from the end, 3 forward from the position;
// clipped at the size. The new position (0 for a node that is not a stream).
enum : int { kSeekFromStart = 1, kSeekFromEnd = 2, kSeekForward = 3 };
AvU32 SeekStream(DocumentState* d, DirectoryNode* node, AvU32 offset, int mode);
// Reads exactly n bytes at `offset`; false when fewer were there.
bool ReadStreamAt(DocumentState* d, DirectoryNode* node, AvU32 offset, void* buffer, AvU32 n);
bool WriteStreamAt(DocumentState* d, DirectoryNode* node, AvU32 offset, const void* buffer, AvU32 n);
// Overwrites bytes start..min(end, size) with zeros; 0, or -1 on a write
// error.
int ZeroStreamRange(DocumentState* d, DirectoryNode* node, AvU32 start, AvU32 end);

// Zeroes the named stream under `storage` and unlinks its entry from the
// directory tree (left sub-tree takes its place, the right one hung under
// the left's rightmost node). 1; 0 when not found or empty (nothing
// written); -1 when a read or a write fails (the stream may be zeroed or
// half unlinked). The entry, its sectors and its size stay as they were.
int DeleteStreamEntry(DocumentState* d, const DirectoryNode* storage, const char* name);
int DeleteStreamNode(DocumentState* d, const DirectoryNode* stream);

// Overwrites the first name byte of entry `id` (in the file and in every
// copy the reader holds). 0 or -1.
int WriteEntryNameByte(DocumentState* d, AvU32 id, AvU8 value);

// Matches up to `length` bytes from `offset` in 16 KB windows (the last
// 512 bytes of a window carried to the front of the next); the detected
// name or null.
const char* ScanStreamRange(DocumentState* d, DirectoryNode* node, AvU32 offset, AvU32 length);

// The same windows over bytes in memory.
const char* ScanMemoryRange(DocumentState* d, const AvU8* data, AvU32 length);

// Next sector of a FAT chain and of a mini FAT chain; kEndOfChain at the
// end or for anything out of range.
AvU32 NextSector(DocumentState* d, AvU32 n);
AvU32 NextMiniSector(DocumentState* d, AvU32 n);

}  // namespace av
