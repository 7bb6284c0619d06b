// The pay-line road's attempt loop against a scripted modem and server, in
// scripted time.
#include "line900_road.h"

#include <gtest/gtest.h>

#include <deque>

#include "pay_line_text.h"
#include "test_fakes.h"

namespace {

using commlib_test::ScriptClock;
using updater_test::FakeFiles;
using updater_test::FakeIni;
using updater_test::FakeView;

constexpr const char* kDir = "C:\\ZORV\\";

// The modem and, once dialled, the server. Each dial plays the next script:
// the prompt text after a delay (or nothing).
class ServerLine : public commlib::ByteChannel, public commlib::Pauser {
public:
    struct Call {
        uint64_t promptAfterMs;  // UINT64_MAX: no answer
        const char* prompt;
    };
    explicit ServerLine(ScriptClock& clock, FakeView& view) : clock_(clock), view_(view) {}

    std::deque<Call> calls;
    std::vector<std::string> dialled;
    std::string written;

    int Read(uint8_t* buffer, int size, int timeoutMs) override {
        if (pending_.empty() && promptAt_ != UINT64_MAX && clock_.now >= promptAt_) {
            pending_ = prompt_;
            promptAt_ = UINT64_MAX;
        }
        if (pending_.empty()) {
            clock_.now += uint64_t(timeoutMs);
            return 0;
        }
        int n = 0;
        while (n < size && !pending_.empty()) {
            buffer[n++] = uint8_t(pending_.front());
            pending_.erase(0, 1);
        }
        return n;
    }
    bool Write(const uint8_t* data, int size) override {
        written.append(reinterpret_cast<const char*>(data), size_t(size));
        const size_t at = written.rfind("ATDT");
        if (at != std::string::npos && written.back() == '\r' && written.size() > at + 4 &&
            written.find('\r', at) == written.size() - 1) {
            dialled.push_back(written.substr(at + 4, written.size() - at - 5));
            written += "|";  // so the same dial is not seen twice
            if (!calls.empty()) {
                const Call c = calls.front();
                calls.pop_front();
                promptAt_ = c.promptAfterMs == UINT64_MAX ? UINT64_MAX : clock_.now + c.promptAfterMs;
                prompt_ = c.prompt ? c.prompt : "";
            }
        }
        return true;
    }
    void Pause(int milliseconds) override {
        clock_.now += uint64_t(milliseconds);
        view_.Pump();
    }

private:
    ScriptClock& clock_;
    FakeView& view_;
    std::string pending_;
    uint64_t promptAt_ = UINT64_MAX;
    std::string prompt_;
};

struct RoadRig {
    ScriptClock clock;
    FakeView view;
    FakeIni ini;
    FakeFiles files;
    updater::RoadState state;
    ServerLine line{clock, view};
    updater::PayLineSetup setup;
    std::vector<int> results;  // what each receive returns, in order
    int receives = 0;
    std::vector<bool> chargedAtReceive;
    bool deliver = true;  // a clean session brings "VIRSIG.DW_" whole
    bool deliverEngine = false;  // ... and "SCANENG.DW_"
    updater::DownloadVerdict verdict = updater::DownloadVerdict::kAccepted;
    std::vector<std::vector<std::string>> checked;  // what each check was given
    std::vector<bool> partialAtReceive;  // a partial "VIRSIG.DW_" of an earlier attempt was there

    RoadRig() {
        setup.preDial = "9,";
        setup.payLineNumber = "1-900-555-0199";
        setup.redialNumber = "1-900-555-0100";
        setup.supportNumber = "555-0123";
        setup.loginName = "drvk0\r";
        setup.programDirectory = kDir;
    }
    bool Run() {
        updater::Line900Road road(state, view, line, clock, line, ini, files, setup,
                                  [this](commlib::TransferMonitor& monitor, std::vector<std::string>& completed) {
                                      chargedAtReceive.push_back(state.charged);
                                      partialAtReceive.push_back(files.files.count(std::string(kDir) + "VIRSIG.DW_") != 0);
                                      const int r = receives < int(results.size()) ? results[size_t(receives)] : -810;
                                      ++receives;
                                      monitor.Progress("VIRSIG.DW_", 1, 10, 10);
                                      // A cut transfer leaves what it wrote.
                                      files.files[std::string(kDir) + "VIRSIG.DW_"] = r == 0 ? "new data" : "new d";
                                      if (r == 0 && deliver) completed.push_back("VIRSIG.DW_");
                                      if (r == 0 && deliverEngine) {
                                          files.files[std::string(kDir) + "SCANENG.DW_"] = "new engine";
                                          completed.push_back("SCANENG.DW_");
                                      }
                                      return r;
                                  },
                                  [this](const std::vector<std::string>& arrived) {
                                      checked.push_back(arrived);
                                      return verdict;
                                  });
        const bool installed = road.Run();
        engineReceived = road.EngineReceived();
        return installed;
    }
    bool engineReceived = false;
    bool SawStatus(const std::string& text) const {
        for (const std::string& s : view.statuses)
            if (s == text) return true;
        return false;
    }
};

TEST(Line900Road, DialsLogsInAndMovesTheDownloads) {
    RoadRig rig;
    rig.line.calls = {{3000, "CONNECT 19200\r\n\r\nWelcome\r\nLogin :"}};
    rig.results = {0};
    rig.files.files[std::string(kDir) + "VIRSIG._DW"] = "older download";
    rig.files.files[std::string(kDir) + "SCANENG.DW_"] = "left from another day";
    EXPECT_TRUE(rig.Run());

    EXPECT_EQ(rig.line.dialled, std::vector<std::string>{"919005550199"});
    EXPECT_TRUE(rig.SawStatus("Dialing (91900555xxxx)..."));
    EXPECT_TRUE(rig.SawStatus("Dialing (91900555xxxx)... Will retry in 60 seconds..."));
    EXPECT_TRUE(rig.SawStatus("Downloading..."));
    EXPECT_TRUE(rig.SawStatus("Disconnecting the line..."));
    // Reset, OK wait, initialisation and hang-up before dialling; the login
    // name after the prompt; the hang-up after the transfer.
    const std::string& w = rig.line.written;
    EXPECT_EQ(w.find("ATZ\r"), 0u);
    EXPECT_LT(w.find("ATX1 V1 S0=0\r"), w.find("ATDT"));
    EXPECT_GT(w.find("drvk0\r"), w.find("ATDT"));
    EXPECT_GT(w.rfind("+++"), w.find("drvk0\r"));
    EXPECT_TRUE(rig.state.charged);
    EXPECT_EQ(rig.chargedAtReceive, std::vector<bool>{true});
    // Only what arrived in this session is put in place.
    EXPECT_EQ(rig.files.files[std::string(kDir) + "VIRSIG._DW"], "new data");
    EXPECT_EQ(rig.files.files.count(std::string(kDir) + "VIRSIG.DW_"), 0u);
    EXPECT_EQ(rig.files.files.count(std::string(kDir) + "SCANENG._DW"), 0u);
    EXPECT_EQ(rig.checked, std::vector<std::vector<std::string>>{{"VIRSIG.DW_"}});
    EXPECT_FALSE(rig.engineReceived);
    // What another day left under a receive name goes when the road ends.
    EXPECT_EQ(rig.files.files.count(std::string(kDir) + "SCANENG.DW_"), 0u);
    // The number is stored in its scrambled form.
    std::string stored;
    ASSERT_TRUE(updater::DecodeStoredNumber(rig.ini.values["LINE900/Number"].c_str(), stored));
    EXPECT_EQ(stored, "1-900-555-0199");
    EXPECT_TRUE(rig.view.boxes.empty());
}

TEST(Line900Road, PromptAt59SecondsIsAnsweredAt60Redialled) {
    RoadRig rig;
    rig.line.calls = {{60000, "login:"}, {59000, "login:"}};
    rig.results = {0};
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.line.dialled.size(), 2u);
    EXPECT_EQ(rig.receives, 1);
    EXPECT_TRUE(rig.SawStatus("An error occured while connecting... Will attempt to dial again in 5 seconds..."));
    EXPECT_TRUE(rig.SawStatus("An error occured while connecting... Will attempt to dial again in 1 seconds..."));
    EXPECT_TRUE(rig.SawStatus("Dialing again..."));
    // Not charged before the second call: the pay-line number both times.
    EXPECT_EQ(rig.line.dialled[1], "919005550199");
}

TEST(Line900Road, FailedTransferRedialsTheRedialNumber) {
    RoadRig rig;
    rig.ini.values["LINE900/Number"] = updater::EncodeStoredNumber("1-900-555-0177");
    rig.line.calls = {{0, "login:"}, {0, "login:"}};
    rig.results = {-810, 0};
    EXPECT_TRUE(rig.Run());
    // The stored number wins over the installation's; the redial number
    // follows once charged, and the stored number is not written for it.
    EXPECT_EQ(rig.line.dialled, (std::vector<std::string>{"919005550177", "919005550100"}));
    EXPECT_EQ(rig.ini.writes, 1);
    EXPECT_TRUE(rig.SawStatus("An error occured while downloading... Will attempt to dial again in 5 seconds..."));
}

TEST(Line900Road, StoredNumberWithABadCheckIsReplaced) {
    RoadRig rig;
    std::string bad = updater::EncodeStoredNumber("1-900-555-0177");
    bad[0] = bad[0] == 'A' ? 'B' : 'A';
    rig.ini.values["LINE900/Number"] = bad;
    rig.line.calls = {{0, "login:"}};
    rig.results = {0};
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.line.dialled[0], "919005550199");
    EXPECT_EQ(rig.ini.values["LINE900/Number"], updater::EncodeStoredNumber("1-900-555-0199"));
}

TEST(Line900Road, ReceiveErrorsThatEndTheRoad) {
    struct Case {
        int result;
        const char* box;
    };
    const Case cases[] = {{-920, "Insufficient memory for transfer!"},
                          {-902, "Disk error, Cannot open file!"},
                          {-904, "Disk error, Cannot open file!"}};
    for (const Case& c : cases) {
        RoadRig rig;
        rig.line.calls = {{0, "login:"}};
        rig.results = {c.result};
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.view.boxes, std::vector<std::string>{c.box});
        EXPECT_EQ(rig.line.dialled.size(), 1u);
    }
}

// The server ends the session cleanly without one of our files whole (it
// offered only names the road refuses): no success, no redial, one box.
TEST(Line900Road, CleanSessionWithoutAnUpdateEndsWithItsBox) {
    RoadRig rig;
    rig.line.calls = {{0, "login:"}, {0, "login:"}};
    rig.results = {0, 0};
    rig.deliver = false;
    rig.files.files[std::string(kDir) + "VIRSIG._DW"] = "older download";
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.line.dialled.size(), 1u);
    EXPECT_EQ(rig.receives, 1);
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].find("No update was received"), 0u) << rig.view.boxes[0];
    EXPECT_NE(rig.view.boxes[0].find("555-0123"), std::string::npos);
    EXPECT_TRUE(rig.SawStatus("Disconnecting the line..."));
    EXPECT_EQ(rig.files.files[std::string(kDir) + "VIRSIG._DW"], "older download");
}

// The session's files are checked as a pair before they are put in place:
// refused or unchecked, both are deleted, nothing waits for the next start
// and the road ends with its box, without a redial.
TEST(Line900Road, DownloadsThatFailTheirCheckAreNotInstalled) {
    const struct Case {
        updater::DownloadVerdict verdict;
        const char* box;
    } cases[] = {
        {updater::DownloadVerdict::kRefused, "The update received is damaged"},
        {updater::DownloadVerdict::kNotChecked, "The update received could not be checked"},
    };
    for (const Case& c : cases) {
        RoadRig rig;
        rig.line.calls = {{0, "login:"}, {0, "login:"}};
        rig.results = {0, 0};
        rig.deliverEngine = true;
        rig.verdict = c.verdict;
        rig.files.files[std::string(kDir) + "VIRSIG._DW"] = "older download";
        EXPECT_FALSE(rig.Run()) << c.box;
        EXPECT_EQ(rig.checked, (std::vector<std::vector<std::string>>{{"SCANENG.DW_", "VIRSIG.DW_"}}));
        EXPECT_EQ(rig.receives, 1);
        ASSERT_EQ(rig.view.boxes.size(), 1u);
        EXPECT_EQ(rig.view.boxes[0].find(c.box), 0u) << rig.view.boxes[0];
        EXPECT_NE(rig.view.boxes[0].find("othing was installed"), std::string::npos) << rig.view.boxes[0];
        EXPECT_NE(rig.view.boxes[0].find("zOrV Support at 555-0123"), std::string::npos) << rig.view.boxes[0];
        for (const char* name : {"VIRSIG.DW_", "SCANENG.DW_", "SCANENG._DW"})
            EXPECT_EQ(rig.files.files.count(std::string(kDir) + name), 0u) << name;
        EXPECT_EQ(rig.files.files[std::string(kDir) + "VIRSIG._DW"], "older download");
        EXPECT_FALSE(rig.engineReceived);
    }
    {
        // Not checkable now (another program installs): nothing good is
        // thrown away; both wait, unchecked, for a start's check.
        RoadRig rig;
        rig.line.calls = {{0, "login:"}};
        rig.results = {0};
        rig.deliverEngine = true;
        rig.verdict = updater::DownloadVerdict::kNotNow;
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.receives, 1);
        ASSERT_EQ(rig.view.boxes.size(), 1u);
        EXPECT_NE(rig.view.boxes[0].find("could not be checked now"), std::string::npos) << rig.view.boxes[0];
        EXPECT_NE(rig.view.boxes[0].find("checked and installed the next time guardmon or scandesk starts"),
                  std::string::npos) << rig.view.boxes[0];
        EXPECT_EQ(rig.view.boxes[0].find("try again"), std::string::npos) << rig.view.boxes[0];
        EXPECT_EQ(rig.files.files[std::string(kDir) + "SCANENG._DW"], "new engine");
        EXPECT_EQ(rig.files.files[std::string(kDir) + "VIRSIG._DW"], "new data");
    }
    // Accepted, the engine is put in place with the data.
    RoadRig rig;
    rig.line.calls = {{0, "login:"}};
    rig.results = {0};
    rig.deliverEngine = true;
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.files.files[std::string(kDir) + "SCANENG._DW"], "new engine");
    EXPECT_EQ(rig.files.files[std::string(kDir) + "VIRSIG._DW"], "new data");
    EXPECT_TRUE(rig.engineReceived);
}

// A cut transfer's partial file stays while the road redials (the next
// session writes it afresh) and goes when the road ends, however it ends;
// one left by a killed road goes when the next road begins.
TEST(Line900Road, PartialDownloadsGoWhenTheRoadEnds) {
    {
        RoadRig rig;
        rig.line.calls = {{0, "login:"}, {0, "login:"}};
        rig.results = {-810, 0};
        rig.deliver = false;  // the second session ends without our files
        // What a killed road left: gone before the first attempt.
        rig.files.files[std::string(kDir) + "VIRSIG.DW_"] = "a killed road's";
        rig.files.files[std::string(kDir) + "SCANENG.DW_"] = "a killed road's";
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.partialAtReceive, (std::vector<bool>{false, true}));
        EXPECT_EQ(rig.files.files.count(std::string(kDir) + "SCANENG.DW_"), 0u);
        EXPECT_EQ(rig.files.files.count(std::string(kDir) + "VIRSIG.DW_"), 0u);
    }
    {
        RoadRig rig;
        rig.line.calls = {{0, "login:"}, {UINT64_MAX, nullptr}};
        rig.results = {-810};
        rig.view.onPump = [&] {
            if (rig.receives == 1 && rig.line.dialled.size() == 2) rig.state.RequestStop();
        };
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.files.files.count(std::string(kDir) + "VIRSIG.DW_"), 0u);
    }
}

TEST(Line900Road, StopRequestEndsTheRoad) {
    RoadRig rig;
    rig.line.calls = {{UINT64_MAX, nullptr}};
    rig.view.onPump = [&] {
        if (rig.clock.now > 1000000 + 20000) rig.state.RequestStop();
    };
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.line.dialled.size(), 1u);
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_FALSE(rig.state.charged);
}

// A transfer stopped by the monitor's time limits is redialled; one stopped
// by the user ends the road.
TEST(Line900Road, MonitorStopsAreRedialledUserStopsAreNot) {
    {
        RoadRig rig;
        rig.line.calls = {{0, "login:"}, {0, "login:"}};
        rig.results = {-801, 0};
        int call = 0;
        rig.view.onPump = [&] {};
        updater::Line900Road road(rig.state, rig.view, rig.line, rig.clock, rig.line, rig.ini, rig.files, rig.setup,
                                  [&](commlib::TransferMonitor&, std::vector<std::string>& completed) {
                                      if (call++ == 0) {
                                          rig.state.RequestStop();  // what the time limit does
                                          rig.state.timeoutHandled = false;
                                          return -801;
                                      }
                                      rig.files.files[std::string(kDir) + "SCANENG.DW_"] = "engine";
                                      completed.push_back("SCANENG.DW_");
                                      return 0;
                                  },
                                  [](const std::vector<std::string>&) { return updater::DownloadVerdict::kAccepted; });
        EXPECT_TRUE(road.Run());
        EXPECT_EQ(call, 2);
        EXPECT_TRUE(rig.state.timeoutHandled);
    }
    {
        RoadRig rig;
        rig.line.calls = {{0, "login:"}, {0, "login:"}};
        int call = 0;
        updater::Line900Road road(rig.state, rig.view, rig.line, rig.clock, rig.line, rig.ini, rig.files, rig.setup,
                                  [&](commlib::TransferMonitor&, std::vector<std::string>&) {
                                      ++call;
                                      rig.state.RequestStop();  // the user's Terminate Download
                                      return -801;
                                  },
                                  [](const std::vector<std::string>&) { return updater::DownloadVerdict::kAccepted; });
        EXPECT_FALSE(road.Run());
        EXPECT_EQ(call, 1);
    }
}

TEST(Line900Road, HourLimit) {
    for (bool charged : {false, true}) {
        RoadRig rig;
        // Never a prompt (uncharged), or a prompt and a failed transfer every time.
        for (int i = 0; i < 200; ++i) rig.line.calls.push_back(charged ? ServerLine::Call{0, "login:"} : ServerLine::Call{UINT64_MAX, nullptr});
        if (charged) rig.setup.loginName = "x\r";
        EXPECT_FALSE(rig.Run());
        ASSERT_EQ(rig.view.boxes.size(), 1u);
        const std::string& box = rig.view.boxes[0];
        EXPECT_EQ(box.find("YOU HAVE BEEN CHARGED") != std::string::npos, charged) << box;
        EXPECT_NE(box.find("555-0123"), std::string::npos);
        EXPECT_GE(rig.clock.now - 1000000, updater::Line900Road::kRoadLimitMs);
    }
}

}  // namespace
