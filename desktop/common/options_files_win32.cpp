/*
 * Moves the options record and the custom message between memory and Win32 files, leaving their
 * byte layout to the encode and decode functions it calls. The options pair works on a handle the
 * caller opened and leaves it open. The message pair builds the file name, opens the file and
 * closes it again itself.
 */
#include "options_files.h"

#include "file_wrappers.h"

namespace av {

namespace {

// Reads until `n` bytes or the end of the file.
unsigned long ReadUpTo(HANDLE file, uint8_t* buffer, unsigned long n) {
    unsigned long total = 0;
    while (total < n) {
        unsigned long got = ReadFileBytes(file, buffer + total, n - total);
        // A count of 0 ends the loop, so the caller gets a short total and must compare it with
        // what it asked for.
        if (got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace

bool WriteOptionsFile(HANDLE file, const OptionsRecord& current) {
    // Calls share this static buffer, so two of them must not overlap.
    static uint8_t bytes[kOptionsFileSize];
    EncodeOptionsFile(current, bytes);
    return WriteFileBytes(file, bytes, sizeof bytes) == long(sizeof bytes);
}

OptionsFileStatus ReadOptionsFile(HANDLE file, OptionsRecord& current) {
    static uint8_t bytes[kOptionsFileSize];
    unsigned long n = ReadUpTo(file, bytes, kOptionsHeaderSize);
    // The record is read only behind a full header; a short file reaches the decoder with its true
    // length.
    if (n == kOptionsHeaderSize)
        n += ReadUpTo(file, bytes + kOptionsHeaderSize, kOptionsRecordSize);
    return DecodeOptionsFile(bytes, n, current);
}

void WriteCustomMessageFile(const char* programDirectory, const char* shortName, OptionsRecord& current) {
    char name[MAX_PATH];
    if (MakeCustomMessageFileName(programDirectory, shortName, name, sizeof name)) {
        HANDLE file = CreateFileReadWrite(name);
        if (file != INVALID_HANDLE_VALUE) {
            const char* text = nullptr;
            size_t n = EncodeCustomMessage(current, &text);
            if (n) WriteFileBytes(file, text, static_cast<unsigned long>(n));
            CloseFileHandle(file);
        }
    }
    // Runs even when no name could be made or the file did not open.
    AfterCustomMessageSaved(current);
}

void ReadCustomMessageFile(const char* programDirectory, const char* shortName, OptionsRecord& current) {
    uint8_t bytes[kCustomMessageField];
    char name[MAX_PATH];
    if (!MakeCustomMessageFileName(programDirectory, shortName, name, sizeof name)) return;
    HANDLE file = OpenFileRead(name);
    if (file == INVALID_HANDLE_VALUE) return;  // no file: the message stays
    const unsigned long n = ReadUpTo(file, bytes, sizeof bytes);
    CloseFileHandle(file);
    DecodeCustomMessage(bytes, n, current);
}

}  // namespace av
