// The questions the engine asks while it scans: the VirusFoundDialog family.
//
// The engine callback (desktop/core engine_callback.h) picks the dialog and
// runs it modally (RunVirusFoundDialog); the dialog writes its answer into
// the scan's UIBuffer answer word and closes:
//   remove 13300   1 (repair)          delete 13305   2 (delete)
//   ignore 13301   0, after the question 12091 is answered Yes
//   stop 13302     0xFFFF, after the same question (the callback turns it
//                  into the stop the engine expects for each question)
//   more information 13315: the information window; no answer.
//   Enter          presses the focused button; nothing when no button of
//                  the dialog has the focus
//   Esc, close box as ignore: the question first, 0 on Yes
// Without a UIBuffer the buttons close the dialog and write nothing.
//
//   template  class                        texts                        help
//   18        VirusInMemFoundDialog        virus (11025), heading 11024 13
//   19        VirusInFileFoundDialog       virus 11040, file 11041,     14
//                                          status 11074
//   20        VirusInBootFoundDialog       virus 11040, status 11074    26
//   28        ErrVirusInMemFoundDialog     virus 11071, heading 11070   18
//   29        ErrVirusInFileFoundDialog    virus 11072, file 11073      19
//   30        ErrVirusInBootFoundDialog    virus 11072, error 11075     27
//   31        FinalErrHandlingVirusDialog  (the template's text)        25
// The status of the file and boot questions: "Destructive virus." (flag bit
// 0), else "Cannot cure the infected object." (bit 1), else "Cureable";
// with either bit the remove button is disabled. A file whose first full
// error code is 100 gets "(requiers Microsoft Word installed)." after its
// status.
#pragma once

#include <cstdint>
#include <string>

#include "engine_callback.h"
#include "ui_buffer.h"
#include "zorv_dialog.h"

namespace av {

class VirusFoundDialog : public ZorvDialog {
public:
    VirusFoundDialog(owl::Window* parent, owl::ResId resource, desk::UIBuffer* ui);
    ~VirusFoundDialog() override;

    // The application's help context back to 0, then the dialog layer's.
    void CloseWindow(int retVal = 0) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

protected:
    void SetTexts(const std::string& virusName, const std::string& fileName, uint16_t virusFlags);
    // The status text of the file and boot questions; disables remove when
    // the virus cannot be removed.
    std::string StatusText();
    void SetHeadingFont(int control, int height);
    const std::string& VirusName() const { return virusName_; }
    const std::string& FileName() const { return fileName_; }
    desk::UIBuffer* Ui() const { return ui_; }

private:
    void Answer(uint32_t answer);
    void CmRemove() { Answer(desk::kAnswerRepair); }
    void CmDelete() { Answer(desk::kAnswerDelete); }
    void CmIgnore() { AnswerAfterQuestion(desk::kAnswerGoOn); }
    void CmStop() { AnswerAfterQuestion(desk::kAnswerStop); }
    void CmMoreInformation();
    void AnswerAfterQuestion(uint32_t answer);
    void PressFocusedButton();

    desk::UIBuffer* ui_;
    uint16_t flags_ = 0;
    std::string virusName_;
    std::string fileName_;
};

// Makes the dialog of `kind`, owned by `owner`, runs it modally and deletes
// it. False when it could not be shown.
bool RunVirusFoundDialog(owl::Window* owner, desk::VirusDialog kind, const desk::VirusDialogTexts& texts,
                         desk::UIBuffer* ui, AvBuffer* frameHandle);

}  // namespace av
