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
// that ends cleanly hangs up and moves the files that arrived whole in it,
// "VIRSIG.DW_" and "SCANENG.DW_", to "VIRSIG._DW" and "SCANENG._DW"; when
// none of them did (the server sent nothing we take), the road ends with a
// box saying that no update was received, without a redial. A file shorter
// or longer than its announced length fails the attempt as a cut transfer
// does. Out of memory and a file that cannot be made end the road with a
// box; any other failure hangs up, waits five seconds and dials again. A stop
// request ends the road at the next check (a transfer stopped by the
// transfer monitor's time limits counts as a failed transfer and is
// redialled).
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
                ReceiveStep receive);

    // True when an update was received and put in place (the road mode
    // becomes 0).
    bool Run();

    // The modem, for the common ending's hang-up.
    commlib::HayesModem& Modem() { return modem_; }

private:
    enum class Attempt { kSucceeded, kEnded, kFailedConnecting, kFailedDownloading };

    Attempt Once();
    std::string ChooseNumber();
    bool WaitForPrompt(const std::string& dialingText);  // false: no prompt or stopped
    // How many of the whole files were put under their install names.
    int MoveDownloads(const std::vector<std::string>& completed);
    bool PauseBeforeRedial(const char* what);            // false: stopped
    bool Stopped();

    RoadState& state_;
    RoadView& view_;
    commlib::ByteChannel& line_;
    commlib::Clock& clock_;
    commlib::Pauser& pauser_;
    IniStore& avIni_;
    av::FileSystem& fs_;
    PayLineSetup setup_;
    ReceiveStep receive_;
    commlib::HayesModem modem_;
    uint64_t start_ = 0;
};

}  // namespace updater
