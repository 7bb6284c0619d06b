// The scan machine of the scan windows, driven by a scripted engine through a
// fake message loop: the steps of a scan, two scans alternating through the
// post queue, stopping, failures, and windows or the whole frame closed from
// inside a step.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desk_fakes.h"
#include "engine_callback.h"
#include "scan_window.h"
#include "tree_fakes.h"

namespace av::desk {
namespace {

using test::FakeDisk;
using test::FakeScanEngine;
using test::MemoryFiles;
using test::RecordingProgress;

// The frame's message loop: posted messages wait in `posted` until
// PumpMessages dispatches them to the scan windows.
class FakeFrame : public MessageLoop {
public:
    std::deque<std::pair<uintptr_t, uint32_t>> posted;
    std::map<uintptr_t, ScanWindowCore*> windows;
    std::map<int, std::function<void()>> atPump;  // run at the start of the n-th pump
    int pumps = 0;
    bool alive = true;
    // Every reading of the clock is a second later, so a step's slice is
    // spent at once and each step posts the next (the tests that count
    // pumps); `clockStep` 0 stops the clock.
    uint32_t clock = 0;
    uint32_t clockStep = 1000;

    void PumpWaitingMessages() override {}
    uint32_t Milliseconds() override { return clock += clockStep; }
    bool WindowExists(uintptr_t w) override { return windows.count(w) != 0; }
    void PostStep(uintptr_t w, uint32_t m) override { posted.emplace_back(w, m); }
    void PumpMessages() override {
        auto hook = atPump.find(++pumps);
        if (hook != atPump.end()) hook->second();
        while (alive && !posted.empty()) {
            auto [w, m] = posted.front();
            posted.pop_front();
            auto it = windows.find(w);
            if (it != windows.end() && m == kScanStepMessage) it->second->EvScanStep();
        }
    }
};

class Desktop : public ScanDesktop {
public:
    std::vector<std::string> log;
    uint8_t objects = 3;
    std::string inclusion = std::string("*.COM\0\0", 7);
    int applyResult = 0;
    bool exitAfterScan = false;
    std::function<void()> onRequestExit;
    int minute = 0;

    uint8_t ObjectsToScan() override { return objects; }
    void CurrentMaskLists(const char** inc, size_t* incSize, const char** exc, size_t* excSize) override {
        *inc = inclusion.empty() ? nullptr : inclusion.data();
        *incSize = inclusion.size();
        *exc = nullptr;
        *excSize = 0;
    }
    void SaveOptionsForScan() override { log.push_back("save options"); }
    void UseStartOptions() override { log.push_back("start options"); }
    void RestoreOptionsAfterScan() override { log.push_back("restore options"); }
    void ClearVirusFound() override { log.push_back("clear virus"); }
    void SetScanStartTime(const ClockTime& t) override { log.push_back("start " + std::to_string(t.minute)); }
    void SetScanEndTime(const ClockTime& t) override { log.push_back("end " + std::to_string(t.minute)); }
    int ApplyAvFlags(AvBuffer*) override { return applyResult; }
    ClockTime Now() override { return {10, uint8_t(minute++), 0, 0}; }
    void SetDefaultOptionsFlag(int v) override { log.push_back("default " + std::to_string(v)); }
    void SetScanListCommands(int v) override { log.push_back("list commands " + std::to_string(v)); }
    void PauseMonitor() override { log.push_back("pause monitor"); }
    void ResumeMonitor() override { log.push_back("resume monitor"); }
    void SetBusy(bool b) override { log.push_back(b ? "busy" : "not busy"); }
    bool ExitAfterScan() override { return exitAfterScan; }
    void RequestExit() override {
        log.push_back("exit");
        if (onRequestExit) onRequestExit();
    }
};

class WindowUi : public ScanWindowUi {
public:
    explicit WindowUi(int number) : number(number) {}
    int number;
    std::vector<std::string> log;
    bool useDefault = false;
    bool progressFails = false;
    bool resultsFail = false;
    RecordingProgress progress;
    std::function<void()> onResults;

    void ShowError(uint16_t id, const std::string& arg, bool beep) override {
        log.push_back("error " + std::to_string(id) + (arg.empty() ? "" : " " + arg) + (beep ? " beep" : ""));
    }
    void CloseSelf() override { log.push_back("close self"); }
    bool UseDefaultOptionsChecked() override { return useDefault; }
    void RefreshList() override { log.push_back("refresh"); }
    std::string Title() override { return "Scanner " + std::to_string(number); }
    int ScanNumber() override { return number; }
    void ReportDriveKind(int bit, int all) override {
        log.push_back("box " + std::to_string(bit) + " " + std::to_string(all));
    }
    ProgressDialog* OpenProgressWindow(UIBuffer* ui) override {
        log.push_back("progress open");
        EXPECT_NE(ui, nullptr);
        return progressFails ? nullptr : &progress;
    }
    void EnterScanning() override { log.push_back("scanning"); }
    void CloseProgressWindow() override { log.push_back("progress closed"); }
    void LeaveScanning(int n) override { log.push_back("idle " + std::to_string(n)); }
    bool OpenResultsWindow() override {
        log.push_back("results");
        if (onResults) onResults();
        return !resultsFail;
    }
    void ForgetResultsWindow() override { log.push_back("forget results"); }
};

class Disk : public TreeDisk {
public:
    explicit Disk(FakeDisk& d) : d_(d) {}
    void GetDrives(uint8_t kinds[26]) override { d_.GetDrives(kinds); }
    int FindFirst(const char* p, TreeSearch& s, std::string& n) override { return d_.FindFirst(p, s, n); }
    int FindNext(TreeSearch& s, std::string& n) override { return d_.FindNext(s, n); }
    void FindClose(TreeSearch& s) override { d_.FindClose(s); }

private:
    FakeDisk& d_;
};

class NoUi : public NotifyUi {
public:
    bool HasProgressBox() override { return false; }
    void SetProgressBar(uint32_t) override {}
    bool PumpFrame() override { return true; }
    bool PumpProgressBox() override { return true; }
    void PumpDuringScan() override {}
    void SetExitEnabled(bool) override {}
    bool RunVirusDialog(VirusDialog, const VirusDialogTexts&, UIBuffer*) override { return false; }
    void Beep() override {}
    bool StartupDone() override { return true; }
};

class Options : public CallbackOptions {
public:
    uint8_t Samples() override { return 4; }
    std::string SamplesDirectory() override { return ""; }
    uint8_t Alarm() override { return 0; }
    void SetVirusFound() override {}
    uint16_t TakeBootSampleNumber() override { return 0; }
};

class ScanWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.AddDrive('A', 64);
        fake.AddDrive('C', 80);
        fake.AddDrive('E', 80);
        fake.AddDrive('N', 96);
        fake.Add("C:\\DOS\\EDIT.COM");
        fake.Add("E:\\GAMES\\X.EXE");
        origin = std::make_shared<EngineOrigin>(frameHandle, [this] { engine.calls.push_back("origin released"); });
        queue = PostQueue::Create(frame);
        deps.engine = &engine;
        deps.origin = origin;
        deps.files = &files;
        deps.strings = &strings;
        deps.desktop = &desktop;
        deps.manager = &manager;
        deps.queue = queue;
        deps.registry = &registry;
        deps.disk = &disk;
        engine.notify = [this](uint16_t code, AvBuffer* h) { return callback.Notify(code, h); };
        // Each directory walk takes three steps: two entries, then done.
        engine.onDirectoryNext = [this](AvBuffer* h, char*) -> AvU16 {
            auto* ui = static_cast<UIBuffer*>(engine.GetUIBuffer(h));
            if (ui && ui->answer == kAnswerStop) return AV_STATUS_STOPPED;
            return ++walkSteps[h] % 3 == 0 ? AV_WALK_DONE : 0;
        };
    }
    void TearDown() override {
        for (auto& [key, core] : frame.windows) core->Destroy();
        frame.windows.clear();
        origin.reset();
        deps.origin.reset();
        EXPECT_EQ(engine.liveDuplicates, 0);
        EXPECT_EQ(manager.Count(), 0u);
        EXPECT_EQ(registry.Size(), 0u);
        EXPECT_EQ(files.OpenCount(), 0u);
    }
    // Opens scan window n (key n, MDI child key 10 + n) with the drive
    // `tick` ticked.
    ScanWindowCore* Open(int n, char tick) {
        uis[n] = std::make_unique<WindowUi>(n);
        ScanWindowCore* core = nullptr;
        EXPECT_EQ(ScanWindowCore::Create(deps, uis[n].get(), &core), 0);
        core->InitDialog(uintptr_t(n), uintptr_t(10 + n), "C:\\NONE.SCL", tick);
        frame.windows[uintptr_t(n)] = core;
        return core;
    }
    void Close(int n) {
        ScanWindowCore* core = frame.windows[uintptr_t(n)];
        frame.windows.erase(uintptr_t(n));
        core->Destroy();
    }
    std::vector<std::string> Calls(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& c : engine.calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }

    FakeDisk fake;
    Disk disk{fake};
    FakeScanEngine engine;
    MemoryFiles files;
    EnglishDeskStrings strings;
    Desktop desktop;
    ScanManager manager;
    ScanWindowRegistry registry;
    FakeFrame frame;
    std::shared_ptr<PostQueue> queue;
    AvBuffer* frameHandle = FakeScanEngine::Handle(1);
    std::shared_ptr<EngineOrigin> origin;
    ScanWindowDeps deps;
    NoUi noUi;
    Options options;
    EngineCallback callback{engine, noUi, options, files, strings};
    std::map<AvBuffer*, int> walkSteps;
    std::map<int, std::unique_ptr<WindowUi>> uis;
};

TEST_F(ScanWindowTest, OneScanStepByStep) {
    ScanWindowCore* w = Open(1, 'C');
    AvBuffer* dup = w->Duplicate();
    // The engine reports an object result during the walk.
    engine.onScanFile = nullptr;
    auto next = engine.onDirectoryNext;
    engine.onDirectoryNext = [&](AvBuffer* h, char* path) -> AvU16 {
        if (walkSteps[h] == 0) {
            FakeScanEngine::Notice n;
            n.pathName = "C:\\DOS\\";
            n.fileName = "EDIT.COM";
            n.virusName = "Cascade";
            n.value = 0x100;
            engine.Send(h, AvNotifyObjectResult, n);
        }
        return next(h, path);
    };
    desktop.log.clear();
    w->CmScanNow();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset 100", "boot 100 C", "drive 100 80",
                                                      "first 100 C:\\", "next 100", "next 100",
                                                      "next 100"}));
    EXPECT_EQ(uis[1]->progress.shown, (std::vector<std::string>{"dir C:\\", "file c:\\Boot Sector"}));
    EXPECT_EQ(uis[1]->log, (std::vector<std::string>{"forget results", "progress open", "scanning",
                                                     "progress closed", "idle 1", "results"}));
    EXPECT_EQ(desktop.log,
              (std::vector<std::string>{"save options", "default 0", "clear virus", "start 0",
                                        "pause monitor", "busy", "list commands 0", "end 1",
                                        "restore options", "resume monitor", "not busy",
                                        "list commands 1"}));
    // The result went to the window and its list file, which is closed now.
    EXPECT_EQ(w->Results().Lines(), std::vector<std::string>{"C:\\DOS\\EDIT.COM \t Cascade \t Cleaned"});
    EXPECT_TRUE(files.Exists("C:\\VIRLST00.TXT"));
    EXPECT_FALSE(w->Results().ListOpen());
    EXPECT_FALSE(w->Tree().Walking());
    EXPECT_FALSE(manager.IsScanRunning(w));
    EXPECT_EQ(w->Buffer().scanState, kScanStateNextTarget);
    EXPECT_EQ(engine.GetUIBuffer(dup), &w->Buffer());
    EXPECT_TRUE(queue->Empty());
    // The next Scan Now deletes the previous list file first.
    w->CmScanNow();
    EXPECT_TRUE(files.Exists("C:\\VIRLST00.TXT"));
    EXPECT_EQ(files.files.size(), 1u);
}

TEST_F(ScanWindowTest, TwoScansAlternateThroughTheQueue) {
    ScanWindowCore* a = Open(1, 'C');
    ScanWindowCore* b = Open(2, 'E');
    // While the first step of A is being dispatched, the user starts B.
    frame.atPump[1] = [&] { b->CmScanNow(); };
    a->CmScanNow();
    std::vector<std::string> steps;
    for (const std::string& c : engine.calls) {
        if (c.rfind("first", 0) == 0 || c.rfind("next", 0) == 0) steps.push_back(c);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"first 100 C:\\", "first 101 E:\\", "next 100",
                                               "next 101", "next 100", "next 101", "next 100",
                                               "next 101"}));
    EXPECT_FALSE(manager.IsScanRunning(a));
    EXPECT_FALSE(manager.IsScanRunning(b));
    // The monitor was paused once for both scans and resumed after the last.
    int pauses = 0, resumes = 0;
    for (const std::string& l : desktop.log) {
        pauses += l == "pause monitor";
        resumes += l == "resume monitor";
    }
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(desktop.log.back(), "list commands 1");
    EXPECT_EQ(a->Results().ListFileName(), "C:\\VIRLST00.TXT");
    EXPECT_EQ(b->Results().ListFileName(), "C:\\VIRLST01.TXT");
}

// A scan running alone takes its steps in slices: while its slice lasts
// the next step follows at once, without a trip through the message queue;
// once it is spent the step is posted. Two scans still alternate step by
// step (each finds the other's request waiting).
TEST_F(ScanWindowTest, AScanAloneTakesItsStepsInSlices) {
    walkSteps.clear();
    engine.onDirectoryNext = [this](AvBuffer* h, char*) -> AvU16 {
        return ++walkSteps[h] % 40 == 0 ? AV_WALK_DONE : 0;  // 40 steps to a walk
    };
    ScanWindowCore* w = Open(1, 'C');
    frame.clockStep = 0;  // no time passes: one slice holds the whole walk
    w->CmScanNow();
    EXPECT_EQ(Calls("next").size(), 40u);
    EXPECT_LE(frame.pumps, 3) << "every step went through the message queue";

    // Each reading 10 ms later: a slice of 30 ms holds three steps.
    engine.calls.clear();
    frame.pumps = 0;
    frame.clockStep = 10;
    w->CmScanNow();
    EXPECT_EQ(Calls("next").size(), 40u);
    EXPECT_GE(frame.pumps, 40 / 3);
    EXPECT_LE(frame.pumps, 40 / 2);

    // Two scans without a clock still alternate.
    engine.calls.clear();
    frame.clockStep = 0;
    ScanWindowCore* b = Open(2, 'E');
    frame.atPump[frame.pumps + 1] = [&] { b->CmScanNow(); };
    w->CmScanNow();
    std::vector<std::string> steps;
    for (const std::string& c : engine.calls) {
        if (c.rfind("next", 0) == 0) steps.push_back(c);
    }
    ASSERT_GE(steps.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(steps.begin() + 1, steps.begin() + 5),
              (std::vector<std::string>{"next 101", "next 100", "next 101", "next 100"}));
}

TEST_F(ScanWindowTest, StopEndsTheScanAndFreesTheWalker) {
    ScanWindowCore* w = Open(1, 'C');
    // Stop pressed in the progress dialog during the second pump.
    frame.atPump[2] = [&] { w->Buffer().answer = kAnswerStop; };
    w->CmScanNow();
    EXPECT_EQ(Calls("next").size(), 1u);
    EXPECT_FALSE(w->Tree().Walking());
    EXPECT_FALSE(manager.IsScanRunning(w));
    EXPECT_EQ(uis[1]->log.back(), "results");
}

TEST_F(ScanWindowTest, BootSectorsAndFilesByTheOptions) {
    ScanWindowCore* w = Open(1, 'A');
    w->Tree().SelectDrivesOfKind(kKindOther, true);  // N: (kind 96) is never boot-scanned
    w->CmScanNow();
    EXPECT_EQ(Calls("boot"), std::vector<std::string>{"boot 100 A"});
    EXPECT_EQ(Calls("drive"), (std::vector<std::string>{"drive 100 64", "drive 100 96"}));
    engine.calls.clear();
    desktop.objects = 0x01;  // boot sectors only: the targets are visited, nothing scanned
    w->CmScanNow();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset 100", "boot 100 A", "drive 100 64",
                                                      "drive 100 96"}));
}

TEST_F(ScanWindowTest, NothingTickedAndFailures) {
    ScanWindowCore* w = Open(1, 'C');
    w->CmScanNow();
    std::string earlierList = w->Results().ListFileName();
    ASSERT_TRUE(files.Exists(earlierList.c_str()));
    w->Tree().SelectDrivesOfKind(kKindFixed, false);
    uis[1]->log.clear();
    w->CmScanNow();
    EXPECT_EQ(uis[1]->log, std::vector<std::string>{"error 11059 beep"});
    EXPECT_TRUE(files.Exists(earlierList.c_str()));  // the previous results stay

    w->Tree().SelectDrive('C');
    uis[1]->log.clear();
    desktop.applyResult = -1;
    w->CmScanNow();
    EXPECT_EQ(uis[1]->log, (std::vector<std::string>{"error 11047", "close self"}));
    desktop.applyResult = 0;

    uis[1]->log.clear();
    uis[1]->progressFails = true;
    w->CmScanNow();
    EXPECT_EQ(uis[1]->log, (std::vector<std::string>{"forget results", "progress open",
                                                     "error 12001 Scanner 1"}));
    EXPECT_FALSE(manager.IsScanRunning(w));
    uis[1]->progressFails = false;

    uis[1]->log.clear();
    uis[1]->resultsFail = true;
    w->CmScanNow();
    EXPECT_EQ(uis[1]->log.back(), "error 12001 Scan Results");
    EXPECT_FALSE(manager.IsScanRunning(w));

    // A window whose engine duplicate or tree cannot be made is not kept.
    ScanWindowCore* none = nullptr;
    engine.failDuplicate = true;
    EXPECT_EQ(ScanWindowCore::Create(deps, uis[1].get(), &none), kStrNoDuplicate);
    EXPECT_EQ(none, nullptr);
    engine.failDuplicate = false;
    FakeDisk noDrives;
    Disk noDisk(noDrives);
    ScanWindowDeps bare = deps;
    bare.disk = &noDisk;
    EXPECT_EQ(ScanWindowCore::Create(bare, uis[1].get(), &none), kStrNoTree);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(engine.liveDuplicates, 1);
}

TEST_F(ScanWindowTest, DefaultOptionsClearTheMasksForTheScan) {
    ScanWindowCore* w = Open(1, 'C');
    EXPECT_FALSE(w->Tree().AcceptsFile("README.TXT"));  // the current options' "*.COM"
    uis[1]->useDefault = true;
    desktop.log.clear();
    w->CmScanNow();
    EXPECT_TRUE(w->Tree().AcceptsFile("README.TXT"));
    EXPECT_EQ(desktop.log[1], "default 1");
    EXPECT_EQ(desktop.log[2], "start options");
    EXPECT_NE(std::find(desktop.log.begin(), desktop.log.end(), "restore options"), desktop.log.end());
    uis[1]->useDefault = false;
    w->CmScanNow();
    EXPECT_FALSE(w->Tree().AcceptsFile("README.TXT"));
}

TEST_F(ScanWindowTest, WindowClosedInsideItsOwnStep) {
    ScanWindowCore* a = Open(1, 'C');
    ScanWindowCore* b = Open(2, 'E');
    frame.atPump[1] = [&] { b->CmScanNow(); };
    // In a nested loop of A's second directory step the user closes A (the
    // engine sees the stop and ends the walk).
    auto next = engine.onDirectoryNext;
    engine.onDirectoryNext = [&](AvBuffer* h, char* path) -> AvU16 {
        if (h == a->Duplicate() && walkSteps[h] == 1) Close(1);
        return next(h, path);
    };
    AvBuffer* aDup = a->Duplicate();
    a->CmScanNow();
    // B's scan went on to its end; A's steps stopped, and A was freed once
    // its calls had returned.
    EXPECT_EQ(Calls("next 101").size(), 3u);
    EXPECT_EQ(Calls("next 100").size(), 2u);
    EXPECT_FALSE(manager.IsRegistered(a));
    EXPECT_EQ(registry.Find(11), nullptr);
    EXPECT_EQ(registry.First(), b);
    EXPECT_EQ(engine.liveDuplicates, 1);
    EXPECT_EQ(engine.GetUIBuffer(aDup), nullptr);
    EXPECT_EQ(uis[1]->log.back(), "progress closed");
    EXPECT_EQ(uis[2]->log.back(), "results");
    // The options were restored for the scan the closing ended.
    int restores = 0;
    for (const std::string& l : desktop.log) restores += l == "restore options";
    EXPECT_EQ(restores, 2);
}

TEST_F(ScanWindowTest, ExitAfterScanClosesTheFrameFromInsideTheStep) {
    ScanWindowCore* a = Open(1, 'C');
    ScanWindowCore* b = Open(2, 'E');
    desktop.exitAfterScan = true;
    // The frame closes: every scan window is destroyed, the queue is closed,
    // the frame lets go of the engine origin.
    desktop.onRequestExit = [&] {
        Close(1);
        Close(2);
        frame.alive = false;
        queue->Close();
        origin.reset();
        deps.origin.reset();
    };
    frame.atPump[1] = [&] { b->CmScanNow(); };
    a->CmScanNow();
    // A started first, so it ended first and closed the program; B's queued
    // step was dropped.
    EXPECT_TRUE(frame.windows.empty());
    EXPECT_TRUE(queue->Empty());
    EXPECT_EQ(engine.liveDuplicates, 0);
    // The frame's engine handle went only after both duplicates.
    ASSERT_GE(engine.calls.size(), 3u);
    EXPECT_EQ(engine.calls.back(), "origin released");
    EXPECT_EQ(Calls("free").size(), 2u);
    // Every scan window ended its scan (the monitor resumed, not busy).
    EXPECT_EQ(manager.RunningScans(), 0);
    auto last = [&](const char* what) {
        return std::find(desktop.log.rbegin(), desktop.log.rend(), what) - desktop.log.rbegin();
    };
    EXPECT_LT(last("not busy"), last("busy"));
    EXPECT_LT(last("resume monitor"), last("pause monitor"));
}

TEST_F(ScanWindowTest, ScanListsOfAWindow) {
    ScanWindowCore* w = Open(1, 'C');
    EXPECT_EQ(w->SaveScanList("C:\\_SCAND_.SCL"), kTreeOk);
    EXPECT_EQ(files.files["C:\\_SCAND_.SCL"].size(), kScanListRecordSize);
    files.refuseCreate.insert("C:\\RO.SCL");
    EXPECT_EQ(w->SaveScanList("C:\\RO.SCL"), -1);
    EXPECT_EQ(w->LoadScanList("C:\\MISSING.SCL"), -1);
    // A new window reads the list saved before.
    uis[2] = std::make_unique<WindowUi>(2);
    ScanWindowCore* other = nullptr;
    ASSERT_EQ(ScanWindowCore::Create(deps, uis[2].get(), &other), 0);
    other->InitDialog(2, 12, "C:\\_SCAND_.SCL", 'A');
    frame.windows[2] = other;
    EXPECT_TRUE(other->Tree().FindPath("C:")->Selected());
    EXPECT_FALSE(other->Tree().FindPath("A:")->Selected());
}

TEST(ScanManagerAndRegistry, EventsAndLookups) {
    ScanWindowRegistry registry;
    int x = 0;
    auto* w1 = reinterpret_cast<ScanWindowCore*>(&x);
    auto* w2 = reinterpret_cast<ScanWindowCore*>(&x + 1);
    registry.Add(11, w1, 1);
    registry.Add(12, w2, 0);
    EXPECT_EQ(registry.First(), w1);
    EXPECT_EQ(registry.After(w1), w2);
    EXPECT_EQ(registry.After(w2), nullptr);
    EXPECT_EQ(registry.Flag(w1), 1);
    EXPECT_EQ(registry.Find(12), w2);
    registry.Remove(11);
    EXPECT_EQ(registry.After(w1), nullptr);  // a window no longer registered leads nowhere
    EXPECT_EQ(registry.Flag(w1), 0);
    registry.RemoveWindow(w2);
    EXPECT_EQ(registry.First(), nullptr);

    ScanManager manager;
    EXPECT_TRUE(manager.ScanBegins());
    EXPECT_FALSE(manager.ScanBegins());
    EXPECT_FALSE(manager.ScanEnds());
    EXPECT_TRUE(manager.ScanEnds());
    EXPECT_FALSE(manager.ScanEnds());  // never below zero
}

// The queue alone: nested calls only append, requests of a dropped window
// are never posted, and closing the queue from inside a step ends it.
class CountingLoop : public MessageLoop {
public:
    std::vector<uintptr_t> postedTo;
    std::function<void(uintptr_t)> onPost;
    std::deque<uintptr_t> pending;
    void PumpWaitingMessages() override {}
    uint32_t Milliseconds() override { return 0; }
    bool WindowExists(uintptr_t w) override { return w != 99; }
    void PostStep(uintptr_t w, uint32_t) override {
        postedTo.push_back(w);
        pending.push_back(w);
    }
    void PumpMessages() override {
        while (!pending.empty()) {
            uintptr_t w = pending.front();
            pending.pop_front();
            if (onPost) onPost(w);
        }
    }
};

TEST(PostQueueTest, OrderDropAndClose) {
    CountingLoop loop;
    std::shared_ptr<PostQueue> queue = PostQueue::Create(loop);
    int rounds = 0;
    loop.onPost = [&](uintptr_t w) {
        ASSERT_TRUE(queue->Running());
        if (++rounds == 1) {
            queue->PostAndPump(2, kScanStepMessage);
            queue->PostAndPump(99, kScanStepMessage);  // a window that no longer exists
            queue->PostAndPump(3, kScanStepMessage);
            queue->DropWindow(3);
        }
        if (rounds < 6) queue->PostAndPump(w, kScanStepMessage);  // each step posts its next
    };
    queue->PostAndPump(1, kScanStepMessage);
    EXPECT_EQ(loop.postedTo, (std::vector<uintptr_t>{1, 2, 1, 2, 1, 2, 1}));
    EXPECT_TRUE(queue->Empty());
    EXPECT_FALSE(queue->Running());

    // The frame lets go of its queue and closes it from inside a step: the
    // running call ends without another call into the loop.
    loop.postedTo.clear();
    loop.onPost = [&](uintptr_t w) {
        queue->PostAndPump(w, kScanStepMessage);
        queue->Close();
        queue.reset();
    };
    std::weak_ptr<PostQueue> watch = queue;
    queue->PostAndPump(1, kScanStepMessage);
    EXPECT_EQ(loop.postedTo, std::vector<uintptr_t>{1});
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace av::desk
