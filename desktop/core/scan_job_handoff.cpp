/*
 * Builds the request text for the scheduler, converts job paths between their typed and shown
 * forms, and prepares the options record for scheduled scans. ResolveJobPath and ShownJobPath undo
 * each other for a bare name in the program directory. Both need that directory with its trailing
 * backslash, while the options record stores it without one.
 */
#include "scan_job_handoff.h"

#include <cctype>
#include <cstring>

namespace av::desk {

namespace {

constexpr char kJoin = '*';

// The equal lengths make the index valid in both strings. The casts matter because toupper is
// undefined for negative char values.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Cuts the text to N - 1 characters and zeroes the rest, so the field is terminated and keeps no
// bytes of a longer earlier text.
template <size_t N>
void StoreText(char (&field)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

std::string WithoutTrailingBackslash(std::string dir) {
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir;
}

}  // namespace

bool MakeScanJobRequest(const std::string& program, const std::string& scanList, const std::string& options,
                        std::string& value) {
    value.clear();
    for (const std::string* path : {&program, &scanList, &options}) {
        if (path->empty() || path->find(kJoin) != std::string::npos) return false;
    }
    std::string joined = program + kJoin + scanList + kJoin + options;
    // The two separators count too: paths totalling 997 characters fit, 998 do not.
    if (joined.size() > kScanJobRequestMax) return false;
    value = std::move(joined);
    return true;
}

std::string ResolveJobPath(const std::string& text, const std::string& programDirectory) {
    // Only spaces are skipped; tabs and trailing blanks stay part of the path.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    std::string path = text.substr(first);
    if (path.find_first_of("\\:") == std::string::npos) path = programDirectory + path;
    return path;
}

std::string ShownJobPath(const std::string& path, const std::string& programDirectory) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return path;
    // The compared part keeps its backslash, so "C:\ZORV\SUB\" does not match "C:\ZORV\" and a
    // path in a subdirectory is shown whole.
    if (SameTextIgnoringCase(path.substr(0, slash + 1), programDirectory)) return path.substr(slash + 1);
    return path;
}

void MakeScheduledScanOptions(OptionsRecord& rec, const char* programDirectory, int iDate) {
    // The defaults must come first, or they would overwrite the presets below.
    SetDefaultOptions(rec, programDirectory, iDate);
    rec.virusAction = kVirusReport;
    rec.cannotHandleAction = kCannotIgnore;
    rec.reportTo = kReportToFile;
    StoreText(rec.reportFileName, kScheduledReportName);
}

// Only the first byte decides whether the field is empty. A null program directory leaves it
// empty, yet the result is still true.
bool FillEmptyReportDirectory(OptionsRecord& rec, const char* programDirectory) {
    if (rec.reportDirectory[0]) return false;
    StoreText(rec.reportDirectory, WithoutTrailingBackslash(programDirectory ? programDirectory : ""));
    return true;
}

}  // namespace av::desk
