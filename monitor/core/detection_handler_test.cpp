// The detection handler: repeats, counting, the modes, the engine calls
// around each action, the result texts, and nesting inside prompts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "detection_handler.h"
#include "text_format.h"

namespace mon {
namespace {

// Keyed by string id. File texts take the object first and the virus name second; text 207 takes
// the name and then the drive letter, and the other boot texts take the letter alone.
const std::map<int, const char*> kTexts = {
    {194, "The file %s\nwhich contains %s virus,\nhas been deleted."},
    {195, "Error occured while deleting %s\n which is infected with the %s virus."},
    {196, "Error curing the file %s\n which contains the %s virus."},
    {197, "The file %s\nthat was infected with the %s virus \nhas been cured."},
    {203, "Error repairing drive %c: boot sector."},
    {204, "Drive %c: boot sector has been repaired"},
    {205, "Error removing the virus from drive %c: boot sector."},
    {206, "Drive %c: boot sector has been cured"},
    {207, "Cannot cure the %s virus on drive %c:"},
};

// CopyText gets the size of each buffer, so the record's limits apply to test strings as well. The
// curable bit is added to the file kind unless the caller turns it off.
DetectionRecord File(const char* name, const char* path, bool curable = true) {
    DetectionRecord r;
    CopyText(r.name, sizeof r.name, name);
    CopyText(r.object, sizeof r.object, path);
    r.kind = kKindFile | (curable ? kKindCurable : 0);
    return r;
}

// Only the first character of the object is written, so its terminator comes from the record's own
// initial state. The curable bit stays clear, and cure mode still reaches ScanBoot with such a
// record.
DetectionRecord Boot(const char* name, char drive) {
    DetectionRecord r;
    CopyText(r.name, sizeof r.name, name);
    r.object[0] = drive;
    r.kind = kKindBoot;
    return r;
}

// Writes most host calls into one list as text, so a test can compare the order of the whole
// sequence with a single EXPECT_EQ. FocusOwner, Text and StatusChanged leave no entry. The hooks
// stand in for the message loop of a prompt or box: a test calls Handle from them to nest events.
class FakeHost : public DetectionHost {
public:
    std::vector<std::string> calls;
    std::vector<int> answers;             // AskUser's answers, in order
    std::function<void()> insidePrompt;   // runs inside the next prompt
    std::function<void()> insideTooMany;  // runs inside the "too many" box
    // The default has the repaired bit 0x100 and no bit of 0x4070, so a cure succeeds. The deleted
    // bit 0x200 is missing, so a delete fails unless the test sets another status.
    uint16_t scanStatus = 0x0101;
    // Non-zero, so a handled event normally ends with "focus 77"; a test sets 0 to leave that
    // entry out.
    uintptr_t focusOwner = 77;
    // Counts the prompts ever asked; DetectionHandler::PromptsOpen gives those open now.
    int prompts = 0;

    void SoundAlarm(int kind, const char* name, const char* object) override {
        calls.push_back("alarm " + std::to_string(kind) + " " + name + " " + object);
    }
    int AskUser(const DetectionRecord& r) override {
        calls.push_back(std::string("ask ") + r.name + " " + r.object);
        ++prompts;
        // The hook is moved out before it runs. A prompt nested inside it therefore does not run
        // it again, and the hook may assign insidePrompt anew while it is still executing.
        if (auto f = std::exchange(insidePrompt, nullptr)) f();
        // Answers are taken after the hook has returned, so with nesting the innermost prompt gets
        // the first one. An empty list means Ignore, which lets deep nesting unwind without engine
        // calls.
        if (answers.empty()) return kAnswerIgnore;
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void ShowTooMany() override {
        calls.push_back("too-many");
        if (auto f = std::exchange(insideTooMany, nullptr)) f();
    }
    uintptr_t FocusOwner() override { return focusOwner; }
    void RestoreFocus(uintptr_t w) override { calls.push_back("focus " + std::to_string(w)); }
    void SetPreCure(uint16_t a) override { calls.push_back("precure " + std::to_string(a)); }
    void PauseDriver() override { calls.push_back("pause"); }
    void ResumeDriver() override { calls.push_back("resume"); }
    bool readOnly = false;  // the file has the attribute
    bool ClearReadOnly(const char* p) override {
        calls.push_back(std::string("attrib ") + p);
        return readOnly;
    }
    void RestoreReadOnly(const char* p) override { calls.push_back(std::string("restore-attrib ") + p); }
    uint16_t ScanFile(const char* p) override {
        calls.push_back(std::string("scan-file ") + p);
        return scanStatus;
    }
    uint16_t ScanBoot(char d) override {
        calls.push_back(std::string("scan-boot ") + d);
        return scanStatus;
    }
    const char* Text(int id) override {
        // An id outside the table gives null, not an empty text.
        auto it = kTexts.find(id);
        return it == kTexts.end() ? nullptr : it->second;
    }
    void ShowResult(const std::string& t) override {
        calls.push_back("result " + t);
        // Shared with ShowUnscannable: whichever of the two boxes opens first uses up the hook.
        if (auto f = std::exchange(insideResult, nullptr)) f();
    }
    void ShowUnscannable(const char* p) override {
        calls.push_back(std::string("unscannable ") + p);
        if (auto f = std::exchange(insideResult, nullptr)) f();
    }
    std::function<void()> insideResult;  // runs inside the next result box
    void StatusChanged() override {}
};

using Calls = std::vector<std::string>;

// Status 0x0201 has the deleted bit 0x200 and nothing from the failure mask 0x4070, so the text
// reports success.
TEST(DetectionHandler, DeleteModeRunsTheEngineWithTheDriverPaused) {
    FakeHost host;
    DetectionHandler h(host);
    host.scanStatus = 0x0201;
    h.Handle(File("Zorv.Test.Com", "C:\\A.COM"), kModeDelete);
    // The order is the point here: the action word is set before the scan, the attribute is
    // cleared and the file scanned between pause and resume, and the driver runs again before the
    // result box starts its message loop.
    EXPECT_EQ(host.calls,
              (Calls{"alarm 2 Zorv.Test.Com C:\\A.COM", "precure 2", "pause", "attrib C:\\A.COM", "scan-file C:\\A.COM",
                     "resume", "result The file C:\\A.COM\nwhich contains Zorv.Test.Com virus,\nhas been deleted.",
                     "focus 77"}));
    EXPECT_EQ(h.Count(), 1);
    EXPECT_STREQ(h.LastName(), "Zorv.Test.Com");
    EXPECT_STREQ(h.LastObject(), "C:\\A.COM");
    EXPECT_EQ(h.LastKind(), 2);
    EXPECT_EQ(h.PendingCount(), 0u);
}

// The status stays 0x0101, which lacks the deleted bit, so the file counts as not deleted. The
// attribute has to come back before the driver resumes.
TEST(DetectionHandler, ReadOnlyAttributeComesBackWhenTheFileStays) {
    FakeHost host;
    host.readOnly = true;
    DetectionHandler h(host);
    h.Handle(File("V", "C:\\A.COM"), kModeDelete);
    // The host's RestoreReadOnly sets the attribute only on a file that is
    // still there.
    EXPECT_EQ(host.calls, (Calls{"alarm 2 V C:\\A.COM", "precure 2", "pause", "attrib C:\\A.COM", "scan-file C:\\A.COM",
                                 "restore-attrib C:\\A.COM", "resume",
                                 "result Error occured while deleting C:\\A.COM\n which is infected with the V virus.",
                                 "focus 77"}));
}

// Failures come in two forms: a bit of 0x4070 is set (0x0221 has 0x20, 0x0112 has 0x10), or the
// action's bit is missing (0x0000). For a boot cure, 0x0111 and 0x0112 both fail on 0x10, and the
// low digit alone selects between the two texts.
TEST(DetectionHandler, ResultTextsByActionAndStatus) {
    struct Case {
        DetectionRecord record;
        uint32_t mode;
        uint16_t status;
        const char* text;
    } cases[] = {
        {File("V", "C:\\F"), kModeDelete, 0x0201, "The file C:\\F\nwhich contains V virus,\nhas been deleted."},
        {File("V", "C:\\F"), kModeDelete, 0x0221,
         "Error occured while deleting C:\\F\n which is infected with the V virus."},
        {File("V", "C:\\F"), kModeCure, 0x0101, "The file C:\\F\nthat was infected with the V virus \nhas been cured."},
        {File("V", "C:\\F"), kModeCure, 0x0112, "Error curing the file C:\\F\n which contains the V virus."},
        {File("V", "C:\\F"), kModeCure, 0x4020, "Error curing the file C:\\F\n which contains the V virus."},
        // The engine found nothing: nothing was cured or deleted.
        {File("V", "C:\\F"), kModeCure, 0x0000, "Error curing the file C:\\F\n which contains the V virus."},
        {File("V", "C:\\F"), kModeDelete, 0x0000,
         "Error occured while deleting C:\\F\n which is infected with the V virus."},
        {Boot("B", 'A'), kModeDelete, 0x0201, "Drive A: boot sector has been repaired"},
        {Boot("B", 'A'), kModeDelete, 0x0221, "Error repairing drive A: boot sector."},
        {Boot("B", 'A'), kModeCure, 0x0101, "Drive A: boot sector has been cured"},
        {Boot("B", 'A'), kModeCure, 0x0111, "Error removing the virus from drive A: boot sector."},
        {Boot("B", 'A'), kModeCure, 0x0112, "Cannot cure the B virus on drive A:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new host and handler for each case keep the call list and the pending events of one
        // case out of the next.
        FakeHost host;
        host.scanStatus = c.status;
        DetectionHandler h(host);
        h.Handle(c.record, c.mode);
        // Stops the test before the index below could wrap around on a short list.
        ASSERT_GE(host.calls.size(), 2u);
        // The result is the entry before the last, because the restored focus follows it.
        EXPECT_EQ(host.calls[host.calls.size() - 2], std::string("result ") + c.text);
    }
}

// A boot record uses alarm kind 8 and ScanBoot with the object's first letter. No "attrib" entry
// may appear, since there is no file whose attribute could be cleared.
TEST(DetectionHandler, BootActionsScanTheDriveAndLeaveTheAttributeAlone) {
    FakeHost host;
    DetectionHandler h(host);
    h.Handle(Boot("Boot.Virus", 'A'), kModeCure);
    EXPECT_EQ(host.calls, (Calls{"alarm 8 Boot.Virus A", "precure 1", "pause", "scan-boot A", "resume",
                                 "result Drive A: boot sector has been cured", "focus 77"}));
    EXPECT_EQ(h.LastKind(), 1);
}

// The cure row has no "attrib" step while the delete row has one: in these sequences the read-only
// attribute is touched for deletion only.
TEST(DetectionHandler, PromptAnswersChooseTheAction) {
    struct Case {
        int answer;
        Calls tail;
    } cases[] = {
        {kAnswerIgnore, {"focus 77"}},
        {kAnswerCure, {"precure 1", "pause", "scan-file C:\\F", "resume"}},
        {kAnswerDelete, {"precure 2", "pause", "attrib C:\\F", "scan-file C:\\F", "resume"}},
        {kAnswerNone, {}},  // the prompt could not run: nothing, and no focus
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        FakeHost host;
        host.answers = {c.answer};
        host.focusOwner = 0;  // no owner: the focus is not restored
        DetectionHandler h(host);
        h.Handle(File("V", "C:\\F"), kModePrompt);
        // Skips the alarm and the "ask" entry, which come first whatever the answer is.
        Calls got(host.calls.begin() + 2, host.calls.end());
        // The result text is dropped because it depends on the scan status: with 0x0101 the cure
        // succeeds and the delete fails. Only the order of the steps is compared.
        if (!got.empty() && got.back().rfind("result ", 0) == 0) got.pop_back();
        Calls want = c.tail;
        // With no focus owner the handler restores nothing, so the table's "focus 77" is removed
        // as well. Ignore and None both come down to an empty list.
        if (!want.empty() && want.back() == "focus 77") want.pop_back();
        EXPECT_EQ(got, want);
        // The counter must return to zero for every answer, even when the prompt could not run; a
        // leaked count would bring the limit of 20 closer with each event.
        EXPECT_EQ(h.PromptsOpen(), 0);
        EXPECT_EQ(h.PendingCount(), 0u);
    }
}

// The prompt for A.COM is open when two events arrive. The first matches the pending entry without
// case and vanishes uncounted; the second gets a prompt of its own, so the count is 2 and not 3.
TEST(DetectionHandler, SameFileWhilePromptOpenIsDroppedAndNotCounted) {
    FakeHost host;
    DetectionHandler h(host);
    host.insidePrompt = [&] {
        EXPECT_EQ(h.PendingCount(), 1u);
        h.Handle(File("v", "c:\\dir\\a.com"), kModePrompt);  // the same, other case
        h.Handle(File("V", "C:\\DIR\\B.COM"), kModePrompt);  // another file: its own prompt
    };
    host.answers = {kAnswerIgnore, kAnswerIgnore};
    h.Handle(File("V", "C:\\DIR\\A.COM"), kModePrompt);
    EXPECT_EQ(h.Count(), 2);
    EXPECT_EQ(host.prompts, 2);
    EXPECT_EQ(h.PendingCount(), 0u);
    // Once handled, the same event is handled again.
    host.answers = {kAnswerIgnore};
    // The entry left the pending list when its prompt ended, and `again` is false here, so the
    // earlier Ignore does not cover this event.
    h.Handle(File("V", "C:\\DIR\\A.COM"), kModePrompt);
    EXPECT_EQ(h.Count(), 3);
}

// In this mode a repeat is judged against the last event only. The sequence A, a, B, A counts 1,
// 1, 2, 3: the second event equals the last one without case, while the final A follows B and
// counts anew.
TEST(DetectionHandler, IgnoreModeCountsRepeatsOnce) {
    FakeHost host;
    DetectionHandler h(host);
    h.Handle(File("V", "C:\\A.COM"), kModeIgnore);
    h.Handle(File("v", "c:\\a.com"), kModeIgnore);
    EXPECT_EQ(h.Count(), 1);
    h.Handle(File("V", "C:\\B.COM"), kModeIgnore);
    EXPECT_EQ(h.Count(), 2);
    h.Handle(File("V", "C:\\A.COM"), kModeIgnore);  // not the last one any more
    EXPECT_EQ(h.Count(), 3);
    // rfind with position 0 tests for a prefix. Alarms are the only calls allowed: no prompt,
    // scan, result box or focus change.
    for (const std::string& c : host.calls) EXPECT_EQ(c.rfind("alarm ", 0), 0u) << c;
    EXPECT_EQ(host.calls.size(), 3u);
}

TEST(DetectionHandler, TwentyOpenPromptsThenOneTooManyBox) {
    FakeHost host;
    DetectionHandler h(host);
    // Gives each event a path of its own; equal paths would be dropped as repeats and never reach
    // the prompt limit.
    int next = 0;
    auto another = [&] {
        std::string path = "C:\\F" + std::to_string(++next);
        h.Handle(File("V", path.c_str()), kModePrompt);
    };
    // Each prompt receives the next detection, until 20 prompts are open;
    // the 21st gets the box, and one arriving while the box shows gets
    // nothing but its count and alarm.
    std::function<void()> nest = [&] {
        // Inside prompt n the counter reads n. The hook thus nests through prompts 1 to 19, and in
        // prompt 20 it takes the other branch, where the next event is the 21st.
        if (h.PromptsOpen() < kMaxPrompts) {
            // The host emptied the hook when it ran it, so each level installs it again for the
            // next prompt.
            host.insidePrompt = nest;
            another();
        } else {
            host.insideTooMany = [&] {
                // The box counts as an open prompt too. At 21 the handler is past the limit, which
                // is why the 22nd event gets neither a prompt nor a second box.
                EXPECT_EQ(h.PromptsOpen(), kMaxPrompts + 1);
                another();
            };
            another();
        }
    };
    host.insidePrompt = nest;
    another();
    int asks = 0, boxes = 0, alarms = 0;
    for (const std::string& c : host.calls) {
        asks += c.rfind("ask ", 0) == 0;
        boxes += c == "too-many";
        alarms += c.rfind("alarm ", 0) == 0;
    }
    EXPECT_EQ(asks, 20);
    EXPECT_EQ(boxes, 1);
    // 20 prompted events, one with the box and one during the box: all 22 sound the alarm and are
    // counted.
    EXPECT_EQ(alarms, 22);
    EXPECT_EQ(h.Count(), 22);
    EXPECT_EQ(h.PromptsOpen(), 0);
    EXPECT_EQ(h.PendingCount(), 0u);
    // The focus goes back after each answered prompt, not after the box.
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "focus 77"), 20);
}

// Handle receives the mode by value, so the change made in the hook cannot reach the event in
// progress, and its pending entry is still removed at the end.
TEST(DetectionHandler, ModeChangedInsideAPromptAppliesToTheNextEvent) {
    FakeHost host;
    DetectionHandler h(host);
    uint32_t mode = kModePrompt;
    host.insidePrompt = [&] { mode = kModeIgnore; };
    host.answers = {kAnswerIgnore};
    h.Handle(File("V", "C:\\A.COM"), mode);
    EXPECT_EQ(h.PendingCount(), 0u);  // the pending entry is not left behind
    host.answers = {kAnswerIgnore};
    h.Handle(File("V", "C:\\A.COM"), kModePrompt);
    // A second prompt for the same file proves the first entry is gone; a leftover would have
    // swallowed the event as a repeat.
    EXPECT_EQ(host.prompts, 2);
}

TEST(DetectionHandler, PendingListMatchesNameAndObjectWithoutCase) {
    FakeHost host;
    DetectionHandler h(host);
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(h.AddPending(File("V", "C:\\A"), &a));
    // A refused record may come with a null id pointer.
    EXPECT_FALSE(h.AddPending(File("v", "c:\\a"), nullptr));
    // Name and object must both match: the same path with another virus is a separate entry, as is
    // the same virus on a drive.
    EXPECT_TRUE(h.AddPending(File("W", "C:\\A"), &b));
    EXPECT_TRUE(h.AddPending(Boot("V", 'A'), &c));
    EXPECT_EQ(h.PendingCount(), 3u);
    h.RemovePending(b);
    // Removing an id twice changes nothing; the count stays at 2.
    h.RemovePending(b);  // gone already
    EXPECT_EQ(h.PendingCount(), 2u);
    EXPECT_TRUE(h.AddPending(File("W", "C:\\A"), &b));
    h.RemovePending(a);
    EXPECT_TRUE(h.AddPending(File("V", "C:\\A"), &a));
}

// A mode outside 1 to 4 still counts the event and sounds the alarm, then takes no action and
// leaves no pending entry.
TEST(DetectionHandler, OtherModesOnlyCount) {
    FakeHost host;
    DetectionHandler h(host);
    h.Handle(File("V", "C:\\A"), 7);
    EXPECT_EQ(h.Count(), 1);
    EXPECT_EQ(host.calls, (Calls{"alarm 2 V C:\\A"}));
    EXPECT_EQ(h.PendingCount(), 0u);
}

// Each action looks at its own bit: 0x0101 is a repair and so no success for a delete. With 0x0221
// the bit 0x200 is set, but 0x20 lies in the failure mask and outweighs it.
TEST(DetectionHandler, ActionSucceededNeedsTheActionBit) {
    EXPECT_TRUE(ActionSucceeded(kPreCureDelete, 0x0201));
    EXPECT_FALSE(ActionSucceeded(kPreCureDelete, 0x0101));
    EXPECT_FALSE(ActionSucceeded(kPreCureDelete, 0x0221));
    EXPECT_TRUE(ActionSucceeded(kPreCureRepair, 0x0101));
    EXPECT_FALSE(ActionSucceeded(kPreCureRepair, 0x0111));
    EXPECT_FALSE(ActionSucceeded(kPreCureRepair, 0x4010));
    EXPECT_FALSE(ActionSucceeded(kPreCureRepair, 0x0000));
}

// The same file written again while its event is handled: turned away as
// busy (the driver delivers it again later), never dropped for good. What
// the later delivery meets depends on how the first handling ended.
TEST(DetectionHandler, RepeatWhileHandledIsBusyAndHandledAfterwards) {
    struct Case {
        const char* what;
        uint32_t mode;
        int answer;          // the prompt's answer (mode 1)
        bool againHandled;   // the later delivery is handled
    };
    const Case cases[] = {
        {"delete: the copy written meanwhile is deleted too", kModeDelete, 0, true},
        {"prompt answered Delete", kModePrompt, kAnswerDelete, true},
        {"prompt answered Ignore: not asked again", kModePrompt, kAnswerIgnore, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        // Two equal answers, because a later delivery that is handled in prompt mode asks a second
        // time.
        host.answers = {c.answer, c.answer};
        DetectionHandler h(host);
        const DetectionRecord rep = File("V", "C:\\REP.COM");
        // Both start with the opposite of the expected value, so the test also fails if the hook
        // never runs.
        bool busyInside = false, otherBusy = true;
        auto inside = [&] {
            busyInside = h.BusyWith(rep, c.mode);
            otherBusy = h.BusyWith(File("V", "C:\\OTHER.COM"), c.mode);
        };
        // Delete mode opens no prompt, so its repeat arrives while the result box is showing.
        if (c.mode == kModePrompt) host.insidePrompt = inside;
        else host.insideResult = inside;
        h.Handle(rep, c.mode);
        EXPECT_TRUE(busyInside);
        EXPECT_FALSE(otherBusy);
        EXPECT_FALSE(h.BusyWith(rep, c.mode));  // over
        const size_t before = host.calls.size();
        h.Handle(rep, c.mode, true);
        // A covered repeat leaves no call at all, not even an alarm, so the length of the list
        // shows whether it was handled.
        EXPECT_EQ(host.calls.size() > before, c.againHandled);
        EXPECT_EQ(h.Count(), c.againHandled ? 2 : 1);
        // A new write of the file after that is a new event.
        h.Handle(rep, c.mode);
        EXPECT_EQ(h.Count(), c.againHandled ? 3 : 2);
    }
    // Mode 4 keeps its own repeat rule and is never busy.
    FakeHost host;
    DetectionHandler h(host);
    EXPECT_FALSE(h.BusyWith(File("V", "C:\\X.COM"), kModeIgnore));
}

// A file the driver could not scan: one box naming it, none counted; the
// same file again while its box is open gets no second box.
TEST(DetectionHandler, UnscannableFileIsShownOnce) {
    FakeHost host;
    DetectionHandler h(host);
    DetectionRecord r;
    CopyText(r.name, sizeof r.name, kNoVirusName);
    CopyText(r.object, sizeof r.object, "C:\\\xd0\xb2.com");
    r.kind = kKindUnscannable;
    // The same event arrives from inside its own box; without the pending entry it would open a
    // second one.
    host.insideResult = [&] { h.Handle(r, kModeDelete); };
    h.Handle(r, kModeDelete);
    // The box is the only call, even in delete mode: no alarm, scan or focus change. The UTF-8
    // path reaches the host unchanged.
    EXPECT_EQ(host.calls, (Calls{std::string("unscannable ") + r.object}));
    EXPECT_EQ(h.Count(), 0);
    EXPECT_FALSE(h.BusyWith(r, kModeDelete));
}

}  // namespace
}  // namespace mon
