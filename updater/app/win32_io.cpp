#include "win32_io.h"

#include "downloads.h"
#include "engine_binder.h"
#include "file_system_win32.h"
#include "file_wrappers.h"
#include "owl.h"
#include "program_signature.h"

namespace updater {

namespace {
constexpr int kPauseSliceMs = 20;
constexpr UINT kWinExecRunning = 32;  // WinExec results below this are errors
}

size_t Win32IniStore::GetString(const char* section, const char* key, const char* defaultValue, char* out,
                                size_t size) {
    if (size == 0) return 0;
    return GetPrivateProfileStringA(section, key, defaultValue ? defaultValue : "", out, DWORD(size), path_.c_str());
}

int Win32IniStore::GetInt(const char* section, const char* key, int defaultValue) {
    return int(GetPrivateProfileIntA(section, key, defaultValue, path_.c_str()));
}

bool Win32IniStore::WriteString(const char* section, const char* key, const char* value) {
    return WritePrivateProfileStringA(section, key, value, path_.c_str()) != 0;
}

void PumpingPauser::Pause(int milliseconds) {
    const ULONGLONG until = GetTickCount64() + ULONGLONG(milliseconds > 0 ? milliseconds : 0);
    for (;;) {
        if (owl::Application* app = owl::Application::Current()) app->PumpWaitingMessages();
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return;
        const ULONGLONG left = until - now;
        Sleep(DWORD(left < kPauseSliceMs ? left : kPauseSliceMs));
    }
}

size_t Win32PackageInput::Read(uint8_t* buffer, size_t size) {
    return av::ReadFileBytes(file_, buffer, static_cast<unsigned long>(size));
}

Win32PackageTarget::~Win32PackageTarget() { CloseTemp(); }

bool Win32PackageTarget::CreateTemp(const char* name) {
    CloseTemp();
    temp_ = av::CreateFileReadWrite((directory_ + name).c_str());
    return temp_ != INVALID_HANDLE_VALUE;
}

bool Win32PackageTarget::WriteTemp(const uint8_t* data, size_t size) {
    if (temp_ == INVALID_HANDLE_VALUE) return false;
    return av::WriteFileBytes(temp_, data, static_cast<unsigned long>(size)) == long(size);
}

bool Win32PackageTarget::CloseTemp() {
    if (temp_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = av::CloseFileHandle(temp_) != 0;
    temp_ = INVALID_HANDLE_VALUE;
    return closed;
}

bool Win32PackageTarget::Exists(const char* name) {
    return GetFileAttributesA((directory_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32PackageTarget::Replace(const char* from, const char* to) {
    const std::string source = directory_ + from, target = directory_ + to;
    return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Win32PackageTarget::Remove(const char* name) { return DeleteFileA((directory_ + name).c_str()) != 0; }

av::DataTrial TrialLoadData(const std::string& directory, const char* dataName, const char* engineName) {
    const std::string engine = directory + engineName;
    DWORD bindError = ERROR_SUCCESS;
    av::EngineDataChecker checker(
        [&engine, &bindError](av::EngineBinding& b) {
            SetLastError(ERROR_SUCCESS);
            const bool bound = av::BindEngineLibrary(b, engine.c_str());
            bindError = GetLastError();
            return bound;
        },
        av::UnloadEngineLibrary);
    // A downloaded engine (one that passed the publisher check) that is no
    // engine is a damaged download; the installed one failing says nothing
    // about the download.
    if (_stricmp(engineName, "SCANENG.DLL") != 0)
        checker.RefuseUnusableEngine(
            [&bindError] { return bindError == ERROR_NOT_ENOUGH_MEMORY || bindError == ERROR_OUTOFMEMORY; });
    av::Win32FileSystem fs;
    return av::TryDataFile(fs, checker, (directory + dataName).c_str(), directory.c_str());
}

ProgramCheck PublisherCheck() {
    return [](const char* path) { return av::VerifyDownloadedProgram(path) == 1; };
}

DownloadVerdict CheckPayLineDownloads(const std::string& directory, const std::vector<std::string>& arrived,
                                      const ProgramCheck& verify) {
    auto has = [&arrived](const char* name) {
        for (const std::string& a : arrived)
            if (a == name) return true;
        return false;
    };
    const bool newEngine = has("SCANENG.DW_");
    av::Win32FileSystem fs;
    av::RemoveStaleDataTrial(fs, directory.c_str());
    // Unchecked code is never loaded, not even for the trial.
    if (newEngine && !verify((directory + "SCANENG.DW_").c_str()))
        return DownloadVerdict::kRefused;
    switch (TrialLoadData(directory, has("VIRSIG.DW_") ? "VIRSIG.DW_" : "VIRSIG.DAT",
                          newEngine ? "SCANENG.DW_" : "SCANENG.DLL")) {
    case av::DataTrial::kAccepted:
        return DownloadVerdict::kAccepted;
    case av::DataTrial::kRefused:
    case av::DataTrial::kEngineUnusable:
        return DownloadVerdict::kRefused;
    case av::DataTrial::kUnknown:
    case av::DataTrial::kBlocked:
        break;
    }
    return DownloadVerdict::kNotChecked;
}

bool Win32PackageTarget::CheckData(const char* name, const char* engineName) {
    return TrialLoadData(directory_, name, engineName) == av::DataTrial::kAccepted;
}

bool Win32PackageTarget::Verify(const char* name) {
    return verify_((directory_ + name).c_str());
}

bool Win32PackageTarget::Run(const char* name) {
    const std::string command = "\"" + directory_ + name + "\"";
    return WinExec(command.c_str(), SW_SHOW) >= kWinExecRunning;
}

bool Win32PortOpener::ModemReady(int port) {
    commlib::SerialPort probe;
    return probe.Open(port, kInputBuffer, kOutputBuffer) == 0 && probe.DataSetReady();
}

int Win32PortOpener::Open(int port, std::unique_ptr<commlib::ByteChannel>& out) {
    auto serial = std::make_unique<commlib::SerialPort>();
    const int code = serial->Open(port, kInputBuffer, kOutputBuffer);
    if (code != 0) return code;
    serial->Configure(commlib::LineSettings());
    out = std::move(serial);
    return 0;
}

}  // namespace updater
