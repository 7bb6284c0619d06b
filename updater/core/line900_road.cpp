#include "line900_road.h"

#include <cstdio>
#include <utility>

#include "file_names.h"
#include "pay_line_text.h"
#include "transfer_watch.h"
#include "updater_text.h"

namespace updater {

namespace {

constexpr int kReadSliceMs = 100;
constexpr size_t kStoredNumberSize = 128;
constexpr int kNoMemory = -920;
constexpr int kCannotCreate = -902;
constexpr int kCannotWrite = -904;

// Downloaded names and the names the suite installs them from at start; the
// engine first, so that data is never waiting for an engine that is not.
constexpr const char* kEngineDownload = "SCANENG.DW_";
constexpr const char* kDownloadMoves[][2] = {{"SCANENG.DW_", "SCANENG._DW"}, {"VIRSIG.DW_", "VIRSIG._DW"}};

}  // namespace

Line900Road::Line900Road(RoadState& state, RoadView& view, commlib::ByteChannel& line, commlib::Clock& clock,
                         commlib::Pauser& pauser, IniStore& avIni, av::FileSystem& fs, const PayLineSetup& setup,
                         ReceiveStep receive, DownloadCheck check)
    : state_(state), view_(view), line_(line), clock_(clock), pauser_(pauser), avIni_(avIni), fs_(fs),
      setup_(setup), receive_(std::move(receive)), check_(std::move(check)),
      modem_(line, clock, pauser, kModemReplyMs) {}

std::string Line900Road::Contact() const { return SupportContact(setup_.supportNumber); }

bool Line900Road::Stopped() {
    view_.Pump();
    return state_.StopRequested();
}

bool Line900Road::Run() {
    engineReceived_ = false;
    // What a road that ended without its ending (killed) left under the
    // receive's names; no other program removes them.
    RemovePartialDownloads();
    const bool installed = RunAttempts();
    RemovePartialDownloads();
    return installed;
}

// What failed attempts (or a refused session) left under the names the
// receive writes; the files of a successful session were moved away.
void Line900Road::RemovePartialDownloads() {
    for (const auto& move : kDownloadMoves) fs_.Remove((setup_.programDirectory + move[0]).c_str());
}

bool Line900Road::RunAttempts() {
    start_ = clock_.NowMs();
    for (;;) {
        if (clock_.NowMs() - start_ > kRoadLimitMs) {
            std::string text;
            if (state_.charged) {
                text = "Several errors have occured during the communications. YOU HAVE BEEN CHARGED for the "
                       "download. Please contact " + Contact() + " for assistance.";
            } else {
                text = "Several errors have occured during the communications. Please try again later. For "
                       "assistance please contact " + Contact() + ".";
            }
            view_.Box(text.c_str(), BoxIcon::kNone);
            return false;
        }
        if (Stopped()) return false;
        switch (Once()) {
        case Attempt::kSucceeded:
            return true;
        case Attempt::kEnded:
            return false;
        case Attempt::kFailedConnecting:
            if (!PauseBeforeRedial("connecting")) return false;
            break;
        case Attempt::kFailedDownloading:
            if (!PauseBeforeRedial("downloading")) return false;
            break;
        }
        view_.Status("Dialing again...");
    }
}

std::string Line900Road::ChooseNumber() {
    if (state_.charged) return setup_.redialNumber;
    std::string number = setup_.payLineNumber;
    char stored[kStoredNumberSize];
    avIni_.GetString("LINE900", "Number", "", stored, sizeof stored);
    std::string decoded;
    if (stored[0] != '\0' && DecodeStoredNumber(stored, decoded)) number = decoded;
    const std::string encoded = EncodeStoredNumber(number);
    if (!encoded.empty()) avIni_.WriteString("LINE900", "Number", encoded.c_str());
    return number;
}

bool Line900Road::WaitForPrompt(const std::string& dialingText) {
    PromptWatch watch;
    const uint64_t begin = clock_.NowMs();
    int64_t shownSecond = -1;
    uint8_t buffer[256];
    for (;;) {
        const uint64_t waited = clock_.NowMs() - begin;
        if (waited >= kPromptWaitMs) return false;
        const int64_t second = int64_t(waited / 1000);
        if (second != shownSecond) {
            shownSecond = second;
            char text[64];
            std::snprintf(text, sizeof text, " Will retry in %d seconds...", int(kPromptWaitMs / 1000 - second));
            view_.Status((dialingText + text).c_str());
        }
        if (Stopped()) return false;
        const int n = line_.Read(buffer, sizeof buffer, kReadSliceMs);
        for (int i = 0; i < n; ++i)
            if (watch.Feed(char(buffer[i]))) return true;
    }
}

std::vector<std::string> Line900Road::Arrived(const std::vector<std::string>& completed) {
    std::vector<std::string> arrived;
    for (const auto& move : kDownloadMoves) {
        bool whole = false;
        for (const std::string& name : completed) whole = whole || commlib::SameName(name.c_str(), move[0]);
        if (whole && fs_.CanRead((setup_.programDirectory + move[0]).c_str())) arrived.push_back(move[0]);
    }
    return arrived;
}

bool Line900Road::InstallDownloads(const std::vector<std::string>& arrived) {
    view_.Status("Checking the update...");
    const DownloadVerdict verdict = check_ ? check_(arrived) : DownloadVerdict::kNotChecked;
    if (verdict != DownloadVerdict::kAccepted && verdict != DownloadVerdict::kNotNow) {
        // All or nothing: neither file waits for the next start.
        for (const std::string& name : arrived) fs_.Remove((setup_.programDirectory + name).c_str());
        const std::string text =
            verdict == DownloadVerdict::kRefused
                ? "The update received is damaged: its engine or its virus signatures did not pass the checks. "
                  "Nothing was installed. For assistance please contact " + Contact() + "."
                : "The update received could not be checked, so nothing was installed. Please try again later. "
                  "For assistance please contact " + Contact() + ".";
        view_.Box(text.c_str(), BoxIcon::kExclamation);
        return false;
    }
    std::vector<std::string> moved;
    for (const auto& move : kDownloadMoves) {
        bool present = false;
        for (const std::string& name : arrived) present = present || name == move[0];
        if (!present) continue;
        const std::string from = setup_.programDirectory + move[0];
        const std::string to = setup_.programDirectory + move[1];
        if (!fs_.Replace(from.c_str(), to.c_str())) {
            // What was moved before goes too: the files were checked as a pair.
            for (const std::string& done : moved) fs_.Remove(done.c_str());
            const std::string text = std::string("The update was received, but ") + move[1] +
                                     " could not be written in the program folder. Nothing was installed. For "
                                     "assistance please contact " + Contact() + ".";
            view_.Box(text.c_str(), BoxIcon::kExclamation);
            return false;
        }
        moved.push_back(to);
        if (commlib::SameName(move[0], kEngineDownload)) engineReceived_ = true;
    }
    if (verdict == DownloadVerdict::kNotNow) {
        // Kept, not installed: the starts of guardmon and scandesk check
        // and install such files.
        view_.Box(("The update was received, but it could not be checked now because another program of the "
                   "suite is installing files. It was kept, and it will be checked and installed the next time "
                   "guardmon or scandesk starts. For assistance please contact " + Contact() + ".").c_str(),
                  BoxIcon::kExclamation);
        return false;
    }
    return true;
}

bool Line900Road::PauseBeforeRedial(const char* what) {
    state_.ResetTransfer();
    view_.Status("Disconnecting the line...");
    modem_.HangUp();
    for (int left = kRetryPauseSeconds; left > 0; --left) {
        char text[128];
        std::snprintf(text, sizeof text, "An error occured while %s... Will attempt to dial again in %d seconds...",
                      what, left);
        view_.Status(text);
        const uint64_t until = clock_.NowMs() + 1000;
        while (clock_.NowMs() < until) {
            if (Stopped()) return false;
            pauser_.Pause(kReadSliceMs);
        }
    }
    return !Stopped();
}

Line900Road::Attempt Line900Road::Once() {
    view_.Status("Initializing modem...");
    modem_.Reset();
    modem_.ExpectReply("OK", kOkWaitMs);
    modem_.Initialise();
    modem_.HangUp();

    const std::string dial = BuildDialString(setup_.preDial.c_str(), ChooseNumber().c_str());
    const std::string dialing = DialingText(dial);
    view_.Status(dialing.c_str());
    modem_.Dial(dial.c_str());

    if (!WaitForPrompt(dialing)) return state_.StopRequested() ? Attempt::kEnded : Attempt::kFailedConnecting;

    state_.charged = true;
    for (char c : setup_.loginName) {
        const uint8_t b = uint8_t(c);
        line_.Write(&b, 1);
    }
    view_.Status("Downloading...");
    pauser_.Pause(kLoginPauseMs);

    TransferWatch watch(state_, view_, clock_);
    std::vector<std::string> completed;
    state_.transferStartMs = clock_.NowMs();
    state_.transferRunning = true;
    const int result = receive_(watch, completed);
    state_.transferRunning = false;
    state_.transferStartMs = 0;
    if (state_.StopRequested() && !state_.timeoutHandled) {
        state_.ClearStop();
        state_.timeoutHandled = true;
    }

    switch (result) {
    case 0:
        view_.Status("Disconnecting the line...");
        modem_.HangUp();
        {
            const std::vector<std::string> arrived = Arrived(completed);
            if (!arrived.empty()) return InstallDownloads(arrived) ? Attempt::kSucceeded : Attempt::kEnded;
        }
        // The server ended the session without one of our files whole; a
        // redial on the paid line would be answered the same way.
        view_.Box(("No update was received: the update server ended the call without sending the update files. "
                   "For assistance please contact " + Contact() + ".").c_str(),
                  BoxIcon::kExclamation);
        return Attempt::kEnded;
    case kNoMemory:
        view_.Box("Insufficient memory for transfer!", BoxIcon::kExclamation);
        return Attempt::kEnded;
    case kCannotCreate:
    case kCannotWrite:
        view_.Box("Disk error, Cannot open file!", BoxIcon::kExclamation);
        return Attempt::kEnded;
    default:
        return Attempt::kFailedDownloading;
    }
}

}  // namespace updater
