/*
 * Implements the desktop's file, drive and string interfaces with the ANSI Win32 calls. File
 * handles cross the interface as DeskHandle values, converted by H and D, and a caller closes what
 * it opened. A directory search keeps its handle in the caller's TreeSearch from FindFirst until
 * FindClose, with null meaning that no search is open.
 */
#include "desk_win32.h"

namespace av {

namespace {

constexpr int kStringBufferSize = 1024;

HANDLE H(desk::DeskHandle file) { return reinterpret_cast<HANDLE>(file); }
desk::DeskHandle D(HANDLE file) { return reinterpret_cast<desk::DeskHandle>(file); }

HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
    if (!path || !path[0]) return INVALID_HANDLE_VALUE;
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int EntryKind(const WIN32_FIND_DATAA& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? desk::kEntryDirectory : desk::kEntryFile;
}

}  // namespace

bool Win32DeskFiles::Exists(const char* path) {
    return path && path[0] && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

desk::DeskHandle Win32DeskFiles::CreateTruncate(const char* path) {
    return D(Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS));
}

// CREATE_NEW fails if the file exists, so an existing file is never overwritten here.
desk::DeskHandle Win32DeskFiles::CreateNew(const char* path) {
    return D(Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW));
}

desk::DeskHandle Win32DeskFiles::OpenRead(const char* path) {
    // Sharing for writing lets a file be read while another handle has it open for writing.
    return D(Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
}

desk::DeskHandle Win32DeskFiles::OpenAppend(const char* path) {
    HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    // INVALID_SET_FILE_POINTER can also be a real position, so GetLastError decides whether the
    // move failed.
    if (file != INVALID_HANDLE_VALUE && SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        CloseHandle(file);
        return desk::kNoHandle;
    }
    return D(file);
}

long Win32DeskFiles::Read(desk::DeskHandle file, void* bytes, size_t count) {
    // Win32 takes a 32-bit count; a larger one is refused, because the cast below would cut it. A
    // result of 0 from a read means the end of the file, -1 an error.
    if (file == desk::kNoHandle || count > MAXDWORD) return -1;
    DWORD got = 0;
    if (!ReadFile(H(file), bytes, DWORD(count), &got, nullptr)) return -1;
    return long(got);
}

long Win32DeskFiles::Write(desk::DeskHandle file, const void* bytes, size_t count) {
    if (file == desk::kNoHandle || count > MAXDWORD) return -1;
    DWORD put = 0;
    if (!WriteFile(H(file), bytes, DWORD(count), &put, nullptr)) return -1;
    return long(put);
}

bool Win32DeskFiles::SeekToStart(desk::DeskHandle file) {
    if (file == desk::kNoHandle) return false;
    // SetFilePointer returns the new position, so 0 is success here.
    return SetFilePointer(H(file), 0, nullptr, FILE_BEGIN) == 0;
}

bool Win32DeskFiles::Close(desk::DeskHandle file) {
    return file != desk::kNoHandle && CloseHandle(H(file));
}

bool Win32DeskFiles::Remove(const char* path) { return path && path[0] && DeleteFileA(path); }

void Win32TreeDisk::GetDrives(uint8_t kinds[26]) {
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        kinds[i] = 0;
        // Bit 0 is drive A, so bit 2 set leads to the root "C:\". Absent drives and unrecognised
        // types keep kind 0.
        if (!(drives & (1u << i))) continue;
        const char root[4] = {char('A' + i), ':', '\\', 0};
        switch (GetDriveTypeA(root)) {
            case DRIVE_REMOVABLE: kinds[i] = uint8_t(desk::kKindRemovable); break;
            case DRIVE_FIXED: kinds[i] = uint8_t(desk::kKindFixed); break;
            case DRIVE_REMOTE:
            case DRIVE_CDROM:
            case DRIVE_RAMDISK: kinds[i] = uint8_t(desk::kKindOther); break;
            default: break;
        }
    }
}

int Win32TreeDisk::FindFirst(const char* pattern, desk::TreeSearch& search, std::string& name) {
    WIN32_FIND_DATAA found;
    HANDLE handle = FindFirstFileA(pattern, &found);
    // Cleared before the check, so INVALID_HANDLE_VALUE is never stored and FindClose can be
    // called after a failed start.
    search.handle = nullptr;
    if (handle == INVALID_HANDLE_VALUE) return desk::kEntryNone;
    search.handle = handle;
    name = found.cFileName;
    return EntryKind(found);
}

int Win32TreeDisk::FindNext(desk::TreeSearch& search, std::string& name) {
    if (!search.handle) return desk::kEntryNone;
    WIN32_FIND_DATAA found;
    // The end of the listing and an error look the same to the caller. The handle stays open until
    // FindClose.
    if (!FindNextFileA(static_cast<HANDLE>(search.handle), &found)) return desk::kEntryNone;
    name = found.cFileName;
    return EntryKind(found);
}

void Win32TreeDisk::FindClose(desk::TreeSearch& search) {
    // The leading :: picks the Win32 function; without it the name would mean this method.
    if (search.handle) ::FindClose(static_cast<HANDLE>(search.handle));
    search.handle = nullptr;
}

std::string ResourceDeskStrings::Load(uint16_t id) const {
    char text[kStringBufferSize];
    // With no module set, strings come from the program's own executable.
    HINSTANCE module = module_ ? module_ : GetModuleHandleA(nullptr);
    // The result is the length without the ending zero, at most 1023 here; a longer string is cut,
    // and a missing one gives 0 and so an empty text.
    int n = LoadStringA(module, id, text, sizeof text);
    return n > 0 ? std::string(text, size_t(n)) : std::string();
}

}  // namespace av
