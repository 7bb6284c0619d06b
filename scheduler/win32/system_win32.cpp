/*
 * Reads and writes profile files, text files and the clock, and carries out what a job does: beep,
 * show a message, start a program. A profile change can be staged: StageCopy or StageText prepares
 * a neighbouring file, the caller writes to that, and ReplaceWithStaged moves it over the real one
 * or DropStaged discards it. The real file thus keeps its old content until the move. The system's
 * profile functions may cache text, so the staging steps flush them before handling files
 * directly.
 */
#include "system_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "job.h"

namespace av::sched {

namespace {

// Largest section GetSection reads (a job section is far smaller).
constexpr DWORD kSectionMax = 1u << 20;
// Added to the full path, so "C:\WINDOWS\A.INI" is staged as "C:\WINDOWS\A.INI.NEW". Being in the
// same directory, it can replace the original by a rename.
constexpr const char* kStagedSuffix = ".NEW";
constexpr DWORD kCopyChunk = 64 * 1024;

// True for directories as well, unlike StdioTextFiles::Exists.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The profile functions may keep a file's text in memory (Windows 95 did):
// written out before the file is copied or moved.
void FlushProfile(const std::string& path) { WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str()); }
// The same for the file they hold now, whichever it is, without opening (and
// reading through) the one named: the file a change reads whole or replaces
// was last written by them, if at all, in that change. A cached reading of a
// replaced file is not used again: the functions look at the file's time.
void FlushProfiles() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr); }

// A byte copy into a new file (it gets its own time, so a cached reading of
// an earlier copy under the same name is not taken for it).
bool CopyBytes(const std::string& from, const std::string& to) {
    HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    // CREATE_NEW fails if the name is taken, so a leftover must be gone before; FreeStagedName
    // sees to that.
    HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return false;
    }
    std::vector<char> buffer(kCopyChunk);
    bool ok = true;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in, buffer.data(), kCopyChunk, &got, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of no bytes is the end of the file.
        if (got == 0) break;
        if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
            ok = false;
            break;
        }
    }
    CloseHandle(in);
    // CloseHandle stands first so that it runs even when the copy has failed already. Its own
    // failure also counts.
    ok = CloseHandle(out) && ok;
    // A partial copy must not stay behind, or it could later be moved over the real file.
    if (!ok) DeleteFileA(to.c_str());
    return ok;
}

}  // namespace

// Gives the path the profile functions would use: a bare name such as "A.INI" lies in the Windows
// directory, while a name with a slash is taken from the current directory. If the system gives no
// answer, the name is returned unchanged.
std::string ProfileFilePath(const char* file) {
    const std::string name = file ? file : "";
    if (name.find_first_of("\\/") == std::string::npos) {
        char windows[MAX_PATH] = {};
        UINT n = GetWindowsDirectoryA(windows, sizeof windows);
        if (n == 0 || n >= sizeof windows) return name;
        std::string path = windows;
        if (path.back() != '\\') path += '\\';
        return path + name;
    }
    std::vector<char> full(MAX_PATH);
    for (;;) {
        DWORD n = GetFullPathNameA(name.c_str(), DWORD(full.size()), full.data(), nullptr);
        // The result is the length without terminator if the path fitted, otherwise the size
        // needed. A path of 300 characters first gives 301 for the 260 byte buffer; the next round
        // has 302 bytes and gets 300.
        if (n == 0) return name;
        if (n < full.size()) return std::string(full.data(), n);
        full.resize(n + 1);
    }
}

namespace {

// The copy's name beside `path` once a leftover one is gone, and whether
// `path` may be written: "" when it is read-only or not a file, or the
// leftover cannot be dropped. `exists` tells whether `path` is there.
std::string FreeStagedName(const std::string& path, bool& exists) {
    const std::string staged = path + kStagedSuffix;
    if (Exists(staged)) {
        // A read-only leftover could not be deleted, so its attributes are cleared first.
        SetFileAttributesA(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(staged.c_str());
        if (Exists(staged)) return std::string();
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    exists = attributes != INVALID_FILE_ATTRIBUTES;
    // Only a missing file in a reachable directory may be created. Other errors, such as a missing
    // directory or denied access, give "". GetLastError must be read before another system call.
    if (!exists) return GetLastError() == ERROR_FILE_NOT_FOUND ? staged : std::string();
    // A read-only file is not to be written, even where the system would
    // let its copy replace it (a program run as root under Wine).
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return std::string();
    return staged;
}

}  // namespace

std::string Win32ProfileFiles::StageCopy(const char* file) {
    if (!file) return std::string();
    const std::string path = ProfileFilePath(file);
    bool exists = false;
    // An empty result means the change cannot be staged. A name may also come back with no file
    // behind it, when there was nothing to copy.
    const std::string staged = FreeStagedName(path, exists);
    // No file yet: the writes make the copy.
    if (staged.empty() || !exists) return staged;
    FlushProfile(path);
    return CopyBytes(path, staged) ? staged : std::string();
}

// A file that does not exist reads as empty with true, so false is left for a null name or a file
// that could not be read whole.
bool Win32ProfileFiles::ReadWhole(const char* file, std::string& bytes) {
    bytes.clear();
    if (!file) return false;
    const std::string path = ProfileFilePath(file);
    FlushProfiles();
    HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    LARGE_INTEGER size = {};
    // The size is checked before memory is taken for it.
    bool ok = GetFileSizeEx(in, &size) && size.QuadPart >= 0 && size.QuadPart <= LONGLONG(kWholeProfileMax);
    if (ok) {
        bytes.resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = bytes.empty() || (ReadFile(in, &bytes[0], DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(in);
    if (!ok) bytes.clear();
    return ok;
}

// The counterpart of StageCopy for a caller that has the whole new text: the staged file holds
// exactly `bytes`, and an empty text makes an empty file. On failure nothing staged is left.
std::string Win32ProfileFiles::StageText(const char* file, const std::string& bytes) {
    if (!file || bytes.size() > kWholeProfileMax) return std::string();
    bool exists = false;
    const std::string staged = FreeStagedName(ProfileFilePath(file), exists);
    if (staged.empty()) return staged;
    HANDLE out = CreateFileA(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return std::string();
    DWORD put = 0;
    bool ok =
        bytes.empty() || (WriteFile(out, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size());
    ok = CloseHandle(out) && ok;
    if (!ok) {
        DeleteFileA(staged.c_str());
        return std::string();
    }
    return staged;
}

bool Win32ProfileFiles::ReplaceWithStaged(const std::string& staged, const char* file) {
    if (!file) return false;
    const std::string path = ProfileFilePath(file);
    FlushProfiles();
    // No staged file is a success only if the real one is missing too: StageCopy found no file and
    // the writes made none.
    if (!Exists(staged)) return !Exists(path);
    // The old file is replaced in one move, and the call returns only once the move has reached
    // the disk.
    if (MoveFileExA(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        FlushProfiles();
        return true;
    }
    // After a failed move the staged file is gone, so the caller has nothing to clean up.
    DropStaged(staged);
    return false;
}

void Win32ProfileFiles::DropStaged(const std::string& staged) {
    if (!Exists(staged)) return;
    SetFileAttributesA(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(staged.c_str());
}

ClockReading Win32Clock::Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    ClockReading c;
    c.year = t.wYear;
    c.month = t.wMonth;
    c.day = t.wDay;
    c.hour = t.wHour;
    c.minute = t.wMinute;
    c.second = t.wSecond;
    // Milliseconds are cut, not rounded: 987 gives 98, so the value stays within 0 to 99.
    c.hundredths = t.wMilliseconds / 10;
    return c;
}

std::string Win32ProfileFiles::GetString(const char* file, const char* section, const char* key,
                                         const char* defaultValue, size_t maxChars) {
    // One byte more than maxChars for the terminator; a longer value is cut to maxChars. A null
    // file means WIN.INI, here and in WriteString.
    std::vector<char> buffer(maxChars + 1, '\0');
    if (file)
        GetPrivateProfileStringA(section, key, defaultValue ? defaultValue : "", buffer.data(), DWORD(buffer.size()),
                                 file);
    else
        GetProfileStringA(section, key, defaultValue ? defaultValue : "", buffer.data(), DWORD(buffer.size()));
    buffer.back() = '\0';
    return buffer.data();
}

bool Win32ProfileFiles::WriteString(const char* file, const char* section, const char* key, const char* value) {
    // A null value removes the key, and a null key removes the whole section.
    if (file) return WritePrivateProfileStringA(section, key, value, file) != FALSE;
    return WriteProfileStringA(section, key, value) != FALSE;
}

std::vector<std::string> Win32ProfileFiles::GetSection(const char* file, const char* section) {
    std::vector<std::string> lines;
    if (!file) return lines;
    std::vector<char> buffer(4096);
    for (;;) {
        DWORD n = GetPrivateProfileSectionA(section, buffer.data(), DWORD(buffer.size()), file);
        // A section that does not fit is reported as the buffer size less 2: 4094 for 4096 bytes.
        // That doubles the buffer and reads again, until the section fits or the buffer reaches
        // kSectionMax, where the cut list is accepted.
        if (n + 2 < buffer.size() || buffer.size() >= kSectionMax) {
            buffer[n < buffer.size() ? n : buffer.size() - 1] = '\0';
            // The lines lie one behind the other, each ended by a zero byte; an empty one marks
            // the end.
            for (const char* p = buffer.data(); p < buffer.data() + n && *p; p += std::strlen(p) + 1)
                lines.push_back(p);
            return lines;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool Win32ProfileFiles::WriteSection(const char* file, const char* section, const std::vector<std::string>& lines) {
    if (!file) return false;
    std::string block;
    for (const std::string& line : lines) {
        // An empty line would look like the end of the block and lose the lines after it. "a=1"
        // and "b=2" become a=1, zero, b=2, zero, zero.
        if (line.empty()) continue;
        block += line;
        block += '\0';
    }
    block += '\0';
    return WritePrivateProfileSectionA(section, block.c_str(), file) != FALSE;
}

bool StdioTextFiles::Exists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool StdioTextFiles::Append(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing writes out what is still buffered, so a full disk may show only here. It is called
    // first so that the file is closed after a short write too.
    return std::fclose(f) == 0 && ok;
}

bool StdioTextFiles::ReadTail(const std::string& path, size_t limit, std::string& out) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    // With 1000 bytes and a limit of 300, reading starts at 700, which may be in the middle of a
    // line. A shorter file is read from 0.
    long start = size > long(limit) ? size - long(limit) : 0;
    std::fseek(f, start, SEEK_SET);
    // A failed ftell gives -1, which ends here as an empty result.
    out.resize(size_t(size > start ? size - start : 0));
    size_t got = out.empty() ? 0 : std::fread(&out[0], 1, out.size(), f);
    out.resize(got);
    std::fclose(f);
    return true;
}

bool StdioTextFiles::ReadHead(const std::string& path, size_t limit, std::string& out) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.resize(limit);
    size_t got = limit ? std::fread(&out[0], 1, limit, f) : 0;
    out.resize(got);
    std::fclose(f);
    return true;
}

// A file that was not there to begin with counts as removed.
bool StdioTextFiles::Remove(const std::string& path) { return std::remove(path.c_str()) == 0 || !Exists(path); }

void Win32JobActions::Beep(unsigned frequencyHz, unsigned durationMs) { ::Beep(frequencyHz, durationMs); }

int Win32JobActions::ShowMessage(const std::string& text, unsigned style) {
    return MessageBoxA(nullptr, text.c_str(), kSchedulerTitle, style);
}

bool Win32JobActions::StartProgram(const std::string& commandLine, int showCommand) {
    // CreateProcessA takes the command line as a writable buffer, so it gets a copy with its own
    // terminator.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // Without this flag wShowWindow would be ignored.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(showCommand);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // Closing the handles does not end the program; it only gives up this process's hold on it.
    // True means it was started, not that it has finished.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace av::sched
