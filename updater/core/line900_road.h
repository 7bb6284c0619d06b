// The pay-line road's attempt loop: from an open modem line to the files
// in the program directory.
//
// Each attempt (for up to an hour since the road began): the modem is
// reset, initialised and hung up; the number is chosen (the redial number
// once the line has been charged; otherwise the installation's pay-line
// number, or the one stored in "AV.INI" [LINE900] Number when its check
// matches, which is then stored again); the prefix and the number are
// dialled as digits only; the road waits up to 60 seconds for "login:",
// answers with the login name and receives the files with ZMODEM. A session
// that ends cleanly hangs up; the files that arrived whole in it,
// "VIRSIG.DW_" and "SCANENG.DW_", are checked together (the engine's
// publisher check, the data tried in the engine that will run) and, when
// they pass, moved to "VIRSIG._DW" and "SCANENG._DW". When they do not pass,
// both are deleted and the road ends with a box saying that nothing was
// installed; when the check cannot be made now (another program of the
// suite installs files), they are moved to their install names unchecked,
// for the check of the next start of guardmon or scandesk, and the road
// ends with a box saying so; when none of them arrived (the server sent nothing we take),
// the road ends with a box saying that no update was received. Neither is
// redialled. A file shorter or longer than its announced length fails the
// attempt as a cut transfer does. Out of memory and a file that cannot be
// made end the road with a box; any other failure hangs up, waits five
// seconds and dials again. A stop request ends the road at the next check (a
// transfer stopped by the transfer monitor's time limits counts as a failed
// transfer and is redialled). Whatever ends the road, the partial ".DW_"
// files of its attempts are deleted then (not between redials); those of a
// road that was killed are deleted when the next road begins (the starts of
// the other programs leave them alone: they may be a road's files that
// wait for their check).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "byte_channel.h"
#include "file_system.h"
#include "hayes_modem.h"
#include "profile.h"
#include "road_state.h"
#include "transfer_monitor.h"

namespace updater {

// "AV.INI" for reading and writing.
class IniStore : public av::ProfileReader {
public:
    virtual bool WriteString(const char* section, const char* key, const char* value) = 0;
};

struct PayLineSetup {
    std::string preDial;          // [MODEM] PreDial
    std::string payLineNumber;    // the installation's settings
    std::string redialNumber;
    std::string supportNumber;
    std::string loginName;        // PickLoginName
    std::string programDirectory; // with its trailing backslash
};

// Runs one ZMODEM receive with the monitor; fills `completed` with the
// stored names of the files that arrived whole; returns the receive's
// result code.
using ReceiveStep = std::function<int(commlib::TransferMonitor& monitor, std::vector<std::string>& completed)>;

// What the check of a session's files found.
enum class DownloadVerdict {
    kAccepted,    // the engine comes from the publisher and the data loads in it
    kRefused,     // unsigned engine, or data that the engine refuses
    kNotChecked,  // the check could not be made (no trial directory, no memory)
    kNotNow,      // another program of the suite is installing: the files wait for a start's check
};

// Checks the files that arrived whole in a session, by their stored names
// ("VIRSIG.DW_", "SCANENG.DW_", in the program directory) before anything is
// put in place: a new engine must pass the publisher check, and the data
// that will be installed (the new data, else the installed "VIRSIG.DAT")
// must load in the engine that will run (the new engine, else the installed
// "SCANENG.DLL").
using DownloadCheck = std::function<DownloadVerdict(const std::vector<std::string>& arrived)>;

class Line900Road {
public:
    static constexpr uint64_t kRoadLimitMs = 3600 * 1000ull;
    static constexpr uint64_t kPromptWaitMs = 60 * 1000ull;
    static constexpr int kRetryPauseSeconds = 5;
    static constexpr int kLoginPauseMs = 2000;
    static constexpr int kOkWaitMs = 1000;
    static constexpr int kModemReplyMs = 500;

    // Every reference must outlive the road. `pauser` must dispatch the
    // program's messages while it waits.
    Line900Road(RoadState& state, RoadView& view, commlib::ByteChannel& line, commlib::Clock& clock,
                commlib::Pauser& pauser, IniStore& avIni, av::FileSystem& fs, const PayLineSetup& setup,
                ReceiveStep receive, DownloadCheck check);

    // True when an update was received, passed its check and was put in
    // place (the road mode becomes 0).
    bool Run();
    // After a successful Run: a new engine ("SCANENG._DW") is among the
    // files put in place.
    bool EngineReceived() const { return engineReceived_; }

    // The modem, for the common ending's hang-up.
    commlib::HayesModem& Modem() { return modem_; }

private:
    enum class Attempt { kSucceeded, kEnded, kFailedConnecting, kFailedDownloading };

    Attempt Once();
    std::string ChooseNumber();
    bool WaitForPrompt(const std::string& dialingText);  // false: no prompt or stopped
    bool RunAttempts();
    // The stored names of our files that arrived whole and are there.
    std::vector<std::string> Arrived(const std::vector<std::string>& completed);
    // Checks what arrived and puts it under the install names; false (after
    // its box) when the check refused it or a move failed.
    bool InstallDownloads(const std::vector<std::string>& arrived);
    void RemovePartialDownloads();
    bool PauseBeforeRedial(const char* what);            // false: stopped
    bool Stopped();
    std::string Contact() const;

    RoadState& state_;
    RoadView& view_;
    commlib::ByteChannel& line_;
    commlib::Clock& clock_;
    commlib::Pauser& pauser_;
    IniStore& avIni_;
    av::FileSystem& fs_;
    PayLineSetup setup_;
    ReceiveStep receive_;
    DownloadCheck check_;
    commlib::HayesModem modem_;
    uint64_t start_ = 0;
    bool engineReceived_ = false;
};

}  // namespace updater
