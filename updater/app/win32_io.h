// The updater core's interfaces over Win32: "AV.INI" through the profile
// functions, pauses that keep the windows alive, and the package file and
// program directory of the online-service road.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "downloads.h"
#include "hayes_modem.h"
#include "line900_road.h"
#include "serial_port.h"
#include "service_package.h"

namespace updater {

class Win32IniStore : public IniStore {
public:
    explicit Win32IniStore(std::string path) : path_(std::move(path)) {}
    size_t GetString(const char* section, const char* key, const char* defaultValue, char* out,
                     size_t size) override;
    int GetInt(const char* section, const char* key, int defaultValue) override;
    bool WriteString(const char* section, const char* key, const char* value) override;

private:
    std::string path_;
};

// Dispatches the program's waiting messages, then sleeps in short slices
// until the pause is over (a pause of 0 only dispatches).
class PumpingPauser : public commlib::Pauser {
public:
    void Pause(int milliseconds) override;
};

// The package file, read through the file wrappers.
class Win32PackageInput : public PackageInput {
public:
    explicit Win32PackageInput(HANDLE file) : file_(file) {}
    size_t Read(uint8_t* buffer, size_t size) override;

private:
    HANDLE file_;
};

// The publisher check of a program or library by its path: true when it
// comes from the suite's publisher.
using ProgramCheck = std::function<bool(const char* path)>;
// VerifyDownloadedProgram (the key built into the program).
ProgramCheck PublisherCheck();

// Files of the program directory (`directory` with its trailing
// backslash); programs are checked with `verify` (empty: PublisherCheck)
// and started with WinExec.
class Win32PackageTarget : public PackageTarget {
public:
    explicit Win32PackageTarget(std::string directory, ProgramCheck verify = nullptr)
        : directory_(std::move(directory)), verify_(verify ? std::move(verify) : PublisherCheck()) {}
    ~Win32PackageTarget() override;
    bool CreateTemp(const char* name) override;
    bool WriteTemp(const uint8_t* data, size_t size) override;
    bool CloseTemp() override;
    bool Exists(const char* name) override;
    bool Replace(const char* from, const char* to) override;
    bool Remove(const char* name) override;
    bool Verify(const char* name) override;
    // The trial load of desktop/common's downloads: the data copied into the
    // trial directory beside it and loaded through the engine library of
    // that name in the directory.
    bool CheckData(const char* name, const char* engineName) override;
    bool Run(const char* name) override;

private:
    std::string directory_;
    ProgramCheck verify_;
    HANDLE temp_ = INVALID_HANDLE_VALUE;
};

// The trial load of desktop/common's downloads: the data file `dataName`
// copied into the trial directory beside it and loaded through the engine
// library `engineName` (both bare names in `directory`, which has its
// trailing backslash). An engine other than the installed "SCANENG.DLL"
// (a download) that cannot be bound or initialised is refused, unless
// memory ran out. The caller holds the install mutex.
av::DataTrial TrialLoadData(const std::string& directory, const char* dataName, const char* engineName);

// The pay-line road's DownloadCheck over the program directory: the
// publisher check of a new engine (`verify`), then the data that will be
// installed tried in the engine that will run. The caller holds the
// install mutex: a trial directory found is a dead check's and goes first.
DownloadVerdict CheckPayLineDownloads(const std::string& directory, const std::vector<std::string>& arrived,
                                      const ProgramCheck& verify);

// Serial ports for the pay-line road.
class PortOpener {
public:
    virtual ~PortOpener() = default;
    // True when the port opens and its modem reports Data Set Ready (the
    // port is closed again).
    virtual bool ModemReady(int port) = 0;
    // Opens the port with the road's buffers and line settings: 0 and the
    // line in `out`, or the kit's negative code.
    virtual int Open(int port, std::unique_ptr<commlib::ByteChannel>& out) = 0;
};

class Win32PortOpener : public PortOpener {
public:
    static constexpr uint32_t kInputBuffer = 4096;
    static constexpr uint32_t kOutputBuffer = 2048;
    bool ModemReady(int port) override;
    int Open(int port, std::unique_ptr<commlib::ByteChannel>& out) override;
};

}  // namespace updater
