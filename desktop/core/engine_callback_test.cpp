// The engine callback: the answer for every notification code, the dialogs
// chosen, the stop translation, the samples and the boot samples.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desk_fakes.h"
#include "engine_callback.h"
#include "result_list.h"
#include "samples.h"

namespace av::desk {
namespace {

using test::FakeScanEngine;
using test::MemoryFiles;
using test::RecordingProgress;

class RecordingUi : public NotifyUi {
public:
    bool box = true;
    bool boxAlive = true;
    bool startupDone = true;
    bool dialogOpens = true;
    uint32_t dialogAnswer = 0;  // what the dialog writes
    std::vector<std::string> seen;
    std::vector<VirusDialog> dialogs;
    VirusDialogTexts lastTexts;
    bool exitEnabled = true;

    bool HasProgressBox() override { return box; }
    void SetProgressBar(uint32_t percent) override { seen.push_back("bar " + std::to_string(percent)); }
    bool PumpFrame() override {
        seen.push_back("pump frame");
        return true;
    }
    bool PumpProgressBox() override {
        seen.push_back("pump box");
        return boxAlive;
    }
    // What the program's waiting messages do when they run during a poll.
    std::function<void()> duringScanPump;
    int scanPumps = 0;
    void PumpDuringScan() override {
        ++scanPumps;
        if (duringScanPump) duringScanPump();
    }
    void SetExitEnabled(bool enabled) override {
        exitEnabled = enabled;
        seen.push_back(enabled ? "exit on" : "exit off");
    }
    bool RunVirusDialog(VirusDialog dialog, const VirusDialogTexts& texts, UIBuffer* ui) override {
        EXPECT_FALSE(exitEnabled);
        dialogs.push_back(dialog);
        lastTexts = texts;
        if (!dialogOpens) return false;
        if (ui) ui->answer = dialogAnswer;
        return true;
    }
    void Beep() override { seen.push_back("beep"); }
    bool StartupDone() override { return startupDone; }
};

class FixedOptions : public CallbackOptions {
public:
    uint8_t samples = kSamplesOff;
    std::string samplesDirectory;
    uint8_t alarm = 0;
    bool virusFound = false;
    uint16_t counter = 0;
    uint8_t Samples() override { return samples; }
    std::string SamplesDirectory() override { return samplesDirectory; }
    uint8_t Alarm() override { return alarm; }
    void SetVirusFound() override { virusFound = true; }
    uint16_t TakeBootSampleNumber() override { return counter++; }
};

// A scan window as the callback sees it: masks "*.COM" and a result store.
class Owner : public ScanOwner {
public:
    ScanResults results;
    bool OwnerAcceptsFile(const char* path) override {
        std::string p = path;
        return p.size() >= 4 && p.compare(p.size() - 4, 4, ".COM") == 0;
    }
    ScanResults& OwnerResults() override { return results; }
};

class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.notify = [this](uint16_t code, AvBuffer* h) { return callback.Notify(code, h); };
        record.owner = &owner;
        record.progressDialog = &progress;
        engine.SetUIBuffer(handle, &record);
    }
    uint32_t Send(uint16_t code, FakeScanEngine::Notice notice = {}) {
        return engine.Send(handle, code, notice);
    }

    FakeScanEngine engine;
    RecordingUi ui;
    FixedOptions options;
    MemoryFiles files;
    EnglishDeskStrings strings;
    EngineCallback callback{engine, ui, options, files, strings};
    Owner owner;
    RecordingProgress progress;
    UIBuffer record;
    AvBuffer* handle = FakeScanEngine::Handle(7);
};

// One row per notification code (and per case that changes its answer).
TEST_F(CallbackTest, AnswerForEveryCode) {
    constexpr int kNoDialog = -1, kFails = -2;
    struct Row {
        uint16_t code;
        uint32_t answerBefore;
        int dialogWrites;  // kNoDialog: none expected; kFails: the dialog does not open
        uint32_t expected;
        const char* what;
    } rows[] = {
        {1, 0, kNoDialog, 0, "load progress"},
        {2, 0, kNoDialog, 0, "memory progress"},
        {2, 0x8000, kNoDialog, 0x8000, "memory progress, Cancel pressed"},
        {2, 0xFFFF, kNoDialog, 0, "memory progress answers only Cancel"},
        {3, 0, kNoDialog, 0, "directory"},
        {3, 0xFFFF, kNoDialog, 0xFFFF, "directory after Stop"},
        {4, 0, kNoDialog, 0, "file the masks take"},
        {4, 0xFFFF, kNoDialog, 0xFFFF, "file after Stop"},
        {5, 0, 1, 1, "ask: remove"},
        {5, 0, 0xFFFF, 0xFFFF, "ask: Stop"},
        {5, 0xFFFF, kNoDialog, 0xFFFF, "ask after Stop: nothing asked"},
        {5, 2, kFails, 0, "ask: dialog fails, the old answer is not given"},
        {6, 0, kNoDialog, 0, "virus found"},
        {7, 0, kNoDialog, 0, "integrity progress"},
        {7, 0x8000, kNoDialog, 0x8000, "integrity progress, Cancel"},
        {8, 0, kNoDialog, 0xEEEE, "data outdated: not handled"},
        {9, 0, kNoDialog, 0xEEEE, "clean error: not handled"},
        {10, 0, kNoDialog, 0xEEEE, "clean directory: not handled"},
        {11, 0, kNoDialog, 0xEEEE, "clean file: not handled"},
        {12, 0, kNoDialog, 0xEEEE, "object scanned: not handled"},
        {13, 0, kNoDialog, 0xEEEE, "sector progress: not handled"},
        {14, 0, kNoDialog, 0, "back-up with samples off"},
        {15, 0, 0xFFFF, 0x8000, "handling error: Stop stops"},
        {15, 0, 2, 2, "handling error: delete"},
        {15, 0, 0, 0, "handling error: ignore"},
        {15, 0xFFFF, kNoDialog, 0x8000, "handling error after Stop"},
        {15, 2, kFails, 0, "handling error: dialog fails"},
        {16, 0, kNoDialog, 0, "dump sector (BOOT00)"},
        {17, 0, kNoDialog, 0xEEEE, "critical directory: not handled"},
        {18, 0, kNoDialog, 0, "object result"},
        {19, 0, 0xFFFF, 0x8000, "file error: Stop stops"},
        {19, 0, 0, 0, "file error: ignore"},
        {19, 0xFFFF, kNoDialog, 0x8000, "file error after Stop"},
        {20, 0, kNoDialog, 0, "idle"},
        {20, 0xFFFF, kNoDialog, 0x8000, "idle after Stop: the engine stops only on 0x8000"},
        {20, 1, kNoDialog, 0, "idle after a repair answer: nothing for a poll"},
        {0, 0, kNoDialog, 0xEEEE, "code 0"},
        {21, 0, kNoDialog, 0xEEEE, "code 21"},
    };
    static const uint8_t sector[512] = {0xEB, 0x3C};
    for (const Row& r : rows) {
        ui.dialogs.clear();
        record.answer = r.answerBefore;
        ui.dialogOpens = r.dialogWrites != kFails;
        ui.dialogAnswer = r.dialogWrites >= 0 ? uint32_t(r.dialogWrites) : 0;
        FakeScanEngine::Notice n;
        n.fileName = "C:\\DOS\\EDIT.COM";
        n.virusName = "Stoned";
        n.pathName = "C:\\DOS\\";
        n.value = r.code == 16 ? reinterpret_cast<AvUPtr>(sector) : (r.code == 1 ? 0x00050010 : 50);
        EXPECT_EQ(Send(r.code, n), r.expected) << r.what;
        EXPECT_EQ(ui.dialogs.size(), r.dialogWrites == kNoDialog ? 0u : 1u) << r.what;
        EXPECT_TRUE(ui.exitEnabled) << r.what;
    }
    EXPECT_TRUE(files.Exists("BOOT00"));
}

TEST_F(CallbackTest, ProgressBoxAndDialogAreUsedOnlyWhenTheyExist) {
    ui.box = false;
    record.progressDialog = nullptr;
    FakeScanEngine::Notice n;
    n.value = 0x00030006;  // 3 of 6
    n.fileName = "C:\\DOS\\EDIT.COM";
    for (uint16_t code : {1, 2, 3, 4, 6, 7, 20}) Send(code, n);
    EXPECT_EQ(ui.seen, std::vector<std::string>{"pump frame"});  // code 1 pumps the frame only

    ui.box = true;
    ui.seen.clear();
    Send(1, n);
    Send(2, n);
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"bar 50", "pump frame", "bar 196614", "pump box"}));
    // A box whose window went away during the pump cancels the operation.
    ui.boxAlive = false;
    EXPECT_EQ(Send(7, n), 0x8000u);

    // Without a record at all every code still answers.
    engine.SetUIBuffer(handle, nullptr);
    n.value = 0;
    for (uint16_t code = 0; code <= 21; ++code) Send(code, n);
}

TEST_F(CallbackTest, DialogChoice) {
    struct Row {
        uint16_t code;
        bool memoryScan, startupDone;
        const char* file;
        VirusDialog want;
    } rows[] = {
        {5, true, false, "", VirusDialog::kInMemory},
        {5, true, true, "", VirusDialog::kInBoot},  // memory flag after start-up: not the start-up scan
        {5, false, false, "", VirusDialog::kInBoot},
        {5, false, true, "C:\\A.COM", VirusDialog::kInFile},
        {15, true, false, "C:\\A.COM", VirusDialog::kErrorInMemory},
        {15, false, true, "", VirusDialog::kErrorInBoot},
        {15, false, true, "C:\\A.COM", VirusDialog::kErrorInFile},
        {19, true, false, "", VirusDialog::kFinalError},
    };
    for (const Row& r : rows) {
        ui.dialogs.clear();
        ui.seen.clear();
        record.flags = r.memoryScan ? kUiFlagMemoryScan : 0;
        ui.startupDone = r.startupDone;
        FakeScanEngine::Notice n;
        n.fileName = r.file;
        n.virusName = "Jerusalem";
        n.virusFlags = 3;
        Send(r.code, n);
        ASSERT_EQ(ui.dialogs.size(), 1u);
        EXPECT_EQ(ui.dialogs[0], r.want) << r.code << " " << r.file;
        EXPECT_EQ(ui.lastTexts.virusName, "Jerusalem");
        EXPECT_EQ(ui.lastTexts.virusFlags, 3);
        EXPECT_EQ(ui.seen, (std::vector<std::string>{"exit off", "exit on"}));
    }
    // The back-up bit joins every action answer unless the samples are off.
    options.samples = kSamplesOn;
    ui.dialogAnswer = 1;
    EXPECT_EQ(Send(5, {}), 5u);
    options.samples = 2;  // a value the options window never stores
    EXPECT_EQ(Send(5, {}), 5u);
}

TEST_F(CallbackTest, SamplesDirectoryIsSkippedByWholeComponents) {
    options.samples = kSamplesOn;
    struct Row {
        const char* samples;
        const char* directory;
        uint32_t answer;
    } rows[] = {
        {"C:\\SAMPLES", "C:\\SAMPLES\\", 0x8000},
        {"C:\\SAMPLES\\", "c:\\samples\\OLD\\", 0x8000},
        {"C:\\SAMPLES", "C:\\SAMPLES2\\", 0},
        {"C:\\SAMPLES", "C:\\SAMPLESX", 0},
        {"C:\\", "C:\\ANY\\", 0},  // a drive root is never skipped
        {"C:", "C:\\ANY\\", 0},
    };
    for (const Row& r : rows) {
        options.samplesDirectory = r.samples;
        FakeScanEngine::Notice n;
        n.fileName = r.directory;
        EXPECT_EQ(Send(3, n), r.answer) << r.samples << " / " << r.directory;
    }
    options.samples = kSamplesOff;
    options.samplesDirectory = "C:\\SAMPLES";
    FakeScanEngine::Notice n;
    n.fileName = "C:\\SAMPLES\\";
    EXPECT_EQ(Send(3, n), 0u);
}

TEST_F(CallbackTest, FilesTheMasksRefuseAreSkipped) {
    FakeScanEngine::Notice n;
    n.fileName = "C:\\DOS\\EDIT.COM";
    EXPECT_EQ(Send(4, n), 0u);
    n.fileName = "C:\\DOS\\README.TXT";
    EXPECT_EQ(Send(4, n), 0x8000u);
    EXPECT_EQ(progress.shown, (std::vector<std::string>{"activity", "file C:\\DOS\\EDIT.COM"}));
}

// The engine polls (code 20) during long work such as one large file. The
// program's messages run there, so a Stop clicked meanwhile is the answer of
// that very poll, and a scan window closed meanwhile (its dialog gone, the
// record told to stop) is answered without touching the dialog.
TEST_F(CallbackTest, PollsRunTheProgramsMessagesSoAStopIsAnsweredAtOnce) {
    FakeScanEngine::Notice n;
    n.value = 4u << 20;
    EXPECT_EQ(Send(20, n), 0u);
    EXPECT_EQ(ui.scanPumps, 1);

    ui.duringScanPump = [&] { record.answer = kAnswerStop; };  // Stop clicked
    EXPECT_EQ(Send(20, n), kAnswerCancel);
    EXPECT_EQ(ui.scanPumps, 2);

    record.answer = 0;
    progress.shown.clear();
    ui.duringScanPump = [&] {  // the scan window closed: its dialog is gone
        record.answer = kAnswerStop;
        record.progressDialog = nullptr;
    };
    EXPECT_EQ(Send(20, n), kAnswerCancel);
    EXPECT_TRUE(progress.shown.empty());
}

// Texts the progress dialog held back to keep its pace are shown before a
// detection or a question, so the user sees the file that is meant; every
// other notification lets the dialog show them once their time has come.
TEST_F(CallbackTest, DetectionsAndQuestionsShowTheHeldTextsFirst) {
    struct Row {
        uint16_t code;
        const char* expected;
    } rows[] = {
        {3, "refresh"}, {4, "refresh"}, {5, "show held"}, {6, "show held"}, {14, "refresh"},
        {15, "show held"}, {18, "refresh"}, {19, "show held"}, {20, "refresh"},
    };
    for (const Row& r : rows) {
        progress.paced.clear();
        FakeScanEngine::Notice n;
        n.fileName = "C:\DOS\EDIT.COM";
        n.virusName = "Stoned";
        Send(r.code, n);
        EXPECT_EQ(progress.paced, std::vector<std::string>{r.expected}) << r.code;
    }
}

TEST_F(CallbackTest, VirusFound) {
    FakeScanEngine::Notice n;
    n.virusName = "Cascade";
    AvBuffer* other = FakeScanEngine::Handle(9);
    engine.SetUIBuffer(other, &record);
    EXPECT_EQ(engine.Send(other, 6, n), 0u);
    EXPECT_TRUE(options.virusFound);
    EXPECT_EQ(record.engineHandle, other);
    EXPECT_EQ(progress.shown, std::vector<std::string>{"virus Cascade"});
    EXPECT_TRUE(ui.seen.empty());  // no beep without the alarm bit
    options.alarm = kAlarmBeep;
    record.flags = kUiFlagMemoryScan;
    ui.startupDone = false;
    Send(6, n);
    EXPECT_EQ(ui.seen, std::vector<std::string>{"beep"});
    EXPECT_EQ(progress.shown.size(), 1u);  // the start-up memory scan shows no virus text
}

TEST_F(CallbackTest, SampleCopies) {
    options.samples = kSamplesOn;
    options.samplesDirectory = "C:\\SAMPLES\\";
    files.files["C:\\DOS\\EDIT.COM"] = std::string(1300, 'v');
    DeskHandle source = files.OpenRead("C:\\DOS\\EDIT.COM");
    FakeScanEngine::Notice n;
    n.fileName = "C:\\DOS\\EDIT.COM";
    n.value = AvUPtr(source);
    EXPECT_EQ(Send(14, n), 0u);
    EXPECT_EQ(files.files["C:\\SAMPLES\\EDIT.COM"], std::string(1300, 'v'));
    // The same name again: the earlier sample stays.
    files.files["C:\\DOS\\EDIT.COM"] = std::string(10, 'w');
    EXPECT_EQ(Send(14, n), 0u);
    EXPECT_EQ(files.files["C:\\SAMPLES\\EDIT.COM"], std::string(1300, 'v'));
    EXPECT_EQ(files.files["C:\\SAMPLES\\EDIT.COM.001"], std::string(10, 'w'));
    // A copy that cannot be written is a failed back-up, and leaves nothing.
    files.writeBudget = 100;
    n.fileName = "D:\\X\\OTHER.EXE";
    files.files["D:\\X\\OTHER.EXE"] = std::string(600, 'x');
    n.value = AvUPtr(files.OpenRead("D:\\X\\OTHER.EXE"));
    EXPECT_EQ(Send(14, n), 0xFFFFu);
    EXPECT_FALSE(files.Exists("C:\\SAMPLES\\OTHER.EXE"));
    files.writeBudget = -1;
    // A read error, an empty path, a target that cannot be created, no
    // samples directory, a setting other than on or off: all failed.
    files.failReads = true;
    EXPECT_EQ(Send(14, n), 0xFFFFu);
    EXPECT_FALSE(files.Exists("C:\\SAMPLES\\OTHER.EXE"));
    files.failReads = false;
    n.fileName = "";
    EXPECT_EQ(Send(14, n), 0xFFFFu);
    n.fileName = "D:\\X\\OTHER.EXE";
    files.refuseCreate.insert("C:\\SAMPLES\\OTHER.EXE");
    EXPECT_EQ(Send(14, n), 0xFFFFu);
    files.refuseCreate.clear();
    options.samplesDirectory = "";
    EXPECT_EQ(Send(14, n), 0xFFFFu);
    options.samplesDirectory = "C:\\SAMPLES";
    options.samples = 2;
    EXPECT_EQ(Send(14, n), 0xFFFFu);
    options.samples = kSamplesOff;
    EXPECT_EQ(Send(14, n), 0u);
    EXPECT_FALSE(files.Exists("C:\\SAMPLES\\OTHER.EXE"));
}

TEST_F(CallbackTest, BootSamples) {
    uint8_t sector[512];
    for (int i = 0; i < 512; ++i) sector[i] = uint8_t(i);
    FakeScanEngine::Notice n;
    n.value = reinterpret_cast<AvUPtr>(sector);
    n.virusName = "Stoned.Empire-2.Monkey";
    // Samples off: BOOTnn in the current directory; a name left by an earlier
    // run is not overwritten.
    files.files["BOOT00"] = "earlier";
    EXPECT_EQ(Send(16, n), 0u);
    EXPECT_EQ(files.files["BOOT00"], "earlier");
    EXPECT_EQ(files.files["BOOT01"], std::string(reinterpret_cast<char*>(sector), 512));
    EXPECT_EQ(options.counter, 2);
    // Samples on: the virus name's letters, upper-cased, at most 8.
    options.samples = kSamplesOn;
    options.samplesDirectory = "C:\\SAMP";
    EXPECT_EQ(Send(16, n), 0u);
    EXPECT_TRUE(files.Exists("C:\\SAMP\\STONEDEM.dmp"));
    EXPECT_EQ(Send(16, n), 0u);
    EXPECT_TRUE(files.Exists("C:\\SAMP\\STONEDEM-1.dmp"));
    EXPECT_EQ(options.counter, 4);
    // No letter in the name: failed at once, the counter stays.
    n.virusName = "1234.5";
    EXPECT_EQ(Send(16, n), 0xFFFFu);
    EXPECT_EQ(options.counter, 4);
    // No sector, or a file that cannot be made: failed.
    n.virusName = "Michelangelo";
    files.refuseCreate.insert("C:\\SAMP\\MICHELAN.dmp");
    EXPECT_EQ(Send(16, n), 0xFFFFu);
    n.value = 0;
    EXPECT_EQ(Send(16, n), 0xFFFFu);
    EXPECT_EQ(files.OpenCount(), 0u);
}

TEST_F(CallbackTest, ObjectResultsGoToTheOwner) {
    FakeScanEngine::Notice n;
    n.pathName = "C:\\DOS\\";
    n.fileName = "EDIT.COM";
    n.virusName = "Cascade";
    n.value = 0x100;
    EXPECT_EQ(Send(18, n), 0u);
    n.value = 0x10;
    n.virusFlags = 2;
    n.fileName = "FORMAT.COM";
    Send(18, n);
    EXPECT_EQ(owner.results.Lines(),
              (std::vector<std::string>{"C:\\DOS\\EDIT.COM \t Cascade \t Cleaned",
                                        "FORMAT.COM \t Cascade \t No Remove Available currently"}));
    record.owner = nullptr;  // the frame's record keeps no results
    Send(18, n);
    EXPECT_EQ(owner.results.Lines().size(), 2u);
}

}  // namespace
}  // namespace av::desk
