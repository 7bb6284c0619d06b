/*
 * Runs named scan scenarios against the engine and turns what happens into lines of text that can
 * be compared with stored ones. RunScenario clears the shared recorder, writes its sample files,
 * opens a handle and scans; meanwhile the host's window procedure passes notifications to Record,
 * which appends a line and answers from the scenario's script. Recorder state is one global, so
 * scenarios must run one after another. Golden reads the expected lines for the caller to compare.
 */
#include "transcript.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace avtranscript {

namespace {

// Global because Record receives just a code and a handle, with nothing that leads back to the
// running scenario.
struct Recorder {
    std::vector<std::string> lines;
    std::string root;
    std::function<AvUPtr(AvU16)> answer;
} g_recorder;

// The root ends in a backslash and the replacement puts one back, so with root "C:\" the path
// "C:\W\EICAR.COM" becomes "<ROOT>\W\EICAR.COM". An empty root is skipped because find would match
// it at position 0 forever.
std::string Mask(std::string s) {
    const std::string& r = g_recorder.root;
    if (!r.empty()) {
        for (size_t at; (at = s.find(r)) != std::string::npos;) s.replace(at, r.size(), "<ROOT>\\");
    }
    return s;
}

const std::string kEicar = R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";

// Overwrites filler in place, so the length stays at size as long as at plus the marker length
// fits. The 16-byte marker at 40 in 300 bytes fills offsets 40 to 55.
std::string WithMarker(const std::string& marker, size_t at, size_t size) {
    std::string s(size, 'q');
    s.replace(at, marker.size(), marker);
    return s;
}

void Write(const Host& host, const std::string& rel, const std::string& bytes) {
    std::string p = host.hostRoot;
    for (char c : rel) p += c == '\\' ? '/' : c;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // scan starts.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Each change is an index into the flag words and its new value; the index is not range-checked
// and must be 0 to 16. For example {11, 0} replaces the default 255. The window is set before the
// load so that the load's own notifications are recorded.
AvBuffer* Open(const Host& host, std::initializer_list<std::pair<int, AvU16>> changes) {
    AvBuffer* h = nullptr;
    if (_DllAvInitialize(&h) != 0) return nullptr;
    _DllAvDllSetWindowHandle(h, host.window, host.dataDir.c_str());
    AvU16 w[17] = {0, 0, 1, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
    for (auto& c : changes) w[c.first] = c.second;
    _DllAvSetFlags(h, w, 17);
    // The data's date is far in the past: every load notes its age; the
    // recorder masks the month count.
    if (_DllAvLoadData(h) != 0) {
        // The caller gets null and could not release the handle, so it is ended here.
        _DllAvTerminate(h);
        return nullptr;
    }
    return h;
}

void Totals(AvBuffer* h) {
    std::ostringstream line;
    line << "totals";
    for (AvU16 code : {16, 17, 19, 20, 240, 256, 257, 258, 262, 272, 273, 288, 289, 290})
        line << ' ' << code << '=' << _DllAvGetTotals(h, code);
    g_recorder.lines.push_back(line.str());
}

}  // namespace

AvUPtr Record(AvU16 code, AvBuffer* h) {
    std::ostringstream line;
    AvUPtr value = _DllAvDllGetExtraLParam(h);
    if (code == AvNotifyDataOutdated) value = 0;  // depends on today's date
    if (code == AvNotifyBackupFile) value = 0;    // a file handle: differs between systems
    // Leaves before the line is stored and before the script is asked, unlike the two masked codes
    // above, which still produce a line with value 0.
    if (code == AvNotifyLoadProgress) return 0;   // depends on nothing the scenarios test
    line << "code " << code << " value " << value;
    const std::string object = Mask(_DllAvDllGetFileName(h));
    const std::string virus = _DllAvDllGetVirusName(h);
    const std::string path = Mask(_DllAvDllGetPathName(h));
    switch (code) {
    case AvNotifyScanDirectory:
    case AvNotifyScanFile:
    case AvNotifyBackupFile:
    case AvNotifyFileError: line << " object \"" << object << '"'; break;
    case AvNotifyVirusFound: line << " virus \"" << virus << "\" object \"" << object << '"'; break;
    case AvNotifyObjectScanned:
    case AvNotifyObjectResult:
        line << " path \"" << path << "\" object \"" << object << "\" virus \"" << virus << '"';
        break;
    default: break;
    }
    g_recorder.lines.push_back(line.str());
    // The result travels back through the window procedure as the host's answer; without a script
    // it is 0.
    return g_recorder.answer ? g_recorder.answer(code) : 0;
}

std::vector<std::string> ScenarioNames() { return {"walk-report", "ask-delete", "failed-backup"}; }

std::vector<std::string> RunScenario(const std::string& name, const Host& host) {
    // Drops the lines and the answer script of the previous scenario.
    g_recorder = Recorder();
    g_recorder.root = host.dosRoot;
    const std::string R = host.dosRoot;
    if (name == "walk-report") {
        // A chain of directories, one entry each, so every system lists them
        // in the same order.
        Write(host, "W\\EICAR.COM", kEicar);
        Write(host, "W2\\D\\INF.COM", WithMarker("ZORV-TEST-COM/A!", 40, 300));
        AvBuffer* h = Open(host, {{11, 0}});
        // This single line replaces whatever was recorded during the load, so the comparison shows
        // the cause.
        if (!h) return {"load failed"};
        _DllAvResetTotals(h);
        _DllAvScanDirectory(h, (R + "W\\").c_str());
        _DllAvScanDirectory(h, (R + "W2\\").c_str());
        Totals(h);
        _DllAvUnloadData(h);
        _DllAvTerminate(h);
    } else if (name == "ask-delete") {
        Write(host, "A\\INF.COM", WithMarker("ZORV-TEST-COM/A!", 0, 200));
        Write(host, "A\\CLEAN.COM", std::string(300, 'c'));
        g_recorder.answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyAskAction ? 2 : 0; };
        AvBuffer* h = Open(host, {});
        if (!h) return {"load failed"};
        _DllAvResetTotals(h);
        _DllAvScanFile(h, (R + "A\\CLEAN.COM").c_str(), AV_NO_FILE);
        _DllAvScanFile(h, (R + "A\\INF.COM").c_str(), AV_NO_FILE);
        Totals(h);
        _DllAvUnloadData(h);
        _DllAvTerminate(h);
    } else if (name == "failed-backup") {
        Write(host, "B\\INF.COM", WithMarker("ZORV-TEST-COM/A!", 0, 200));
        g_recorder.answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyBackupFile ? 1 : 0; };
        AvBuffer* h = Open(host, {{11, 6}});
        if (!h) return {"load failed"};
        _DllAvResetTotals(h);
        const AvU16 status = _DllAvScanFile(h, (R + "B\\INF.COM").c_str(), AV_NO_FILE);
        // The scan's return value is logged after its notifications and before the totals, and the
        // golden file depends on that order.
        g_recorder.lines.push_back("status " + std::to_string(status));
        Totals(h);
        _DllAvUnloadData(h);
        _DllAvTerminate(h);
    }
    return g_recorder.lines;
}

std::vector<std::string> Golden(const std::string& name) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    std::vector<std::string> lines;
    // An unset variable or an unreadable file gives no lines, which cannot equal a real
    // transcript, as each scenario yields at least one line.
    if (!src) return lines;
    std::ifstream in(std::string(src) + "/tests/transcripts/golden/" + name + ".txt");
    for (std::string l; std::getline(in, l);) {
        // Lets golden files with CRLF line ends compare equal.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

}  // namespace avtranscript
