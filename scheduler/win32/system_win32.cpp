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

}  // namespace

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
    c.hundredths = t.wMilliseconds / 10;
    return c;
}

std::string Win32ProfileFiles::GetString(const char* file, const char* section, const char* key,
                                         const char* defaultValue, size_t maxChars) {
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
    if (file) return WritePrivateProfileStringA(section, key, value, file) != FALSE;
    return WriteProfileStringA(section, key, value) != FALSE;
}

std::vector<std::string> Win32ProfileFiles::GetSection(const char* file, const char* section) {
    std::vector<std::string> lines;
    if (!file) return lines;
    std::vector<char> buffer(4096);
    for (;;) {
        DWORD n = GetPrivateProfileSectionA(section, buffer.data(), DWORD(buffer.size()), file);
        if (n + 2 < buffer.size() || buffer.size() >= kSectionMax) {
            buffer[n < buffer.size() ? n : buffer.size() - 1] = '\0';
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
    return std::fclose(f) == 0 && ok;
}

bool StdioTextFiles::ReadTail(const std::string& path, size_t limit, std::string& out) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    long start = size > long(limit) ? size - long(limit) : 0;
    std::fseek(f, start, SEEK_SET);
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

bool StdioTextFiles::Remove(const std::string& path) { return std::remove(path.c_str()) == 0 || !Exists(path); }

void Win32JobActions::Beep(unsigned frequencyHz, unsigned durationMs) { ::Beep(frequencyHz, durationMs); }

int Win32JobActions::ShowMessage(const std::string& text, unsigned style) {
    return MessageBoxA(nullptr, text.c_str(), kSchedulerTitle, style);
}

bool Win32JobActions::StartProgram(const std::string& commandLine, int showCommand) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(showCommand);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace av::sched
