// Options: the options window (template 3), a modeless dialog in which the
// user edits the current options record page by page.
//
// The page list (control 101, owner-drawn: icon 101 + index over its text)
// and the scroll bar (102, range 0 to 6) choose one of seven pages; only the
// page shown exists as a window, a CurrentDlg child dialog on the page's
// template. Leaving a page stores its fields (desk::StoreOptionsPage); a
// page that refuses keeps the user on it with its message. OK applies the
// options to the open scan windows and rebuilds the option words; Cancel
// (Esc, the close box) puts back the record and words as they were when the
// window opened or when a file was last loaded. Save, Save Default and Load
// store the page first, then write or read an options file and the custom
// message file.
//
// The window keeps its own copy of the record for Cancel, so a scan that
// saves and restores the options meanwhile is not disturbed. The frame
// makes at most one (TovoWindow::CmOptions); the window deletes itself when
// it closes and clears the frame's options-window flag.
#pragma once

#include <windows.h>

#include "av_flags.h"
#include "options_pages.h"
#include "options_record.h"
#include "tovo_dialog.h"

namespace av {

class Options;
class OptionsListBox;

// One page of the options window (the base of the seven pages): a child
// dialog that fills its controls from the current record when it opens and
// stores them when it is closed.
class CurrentDlg : public TovoDialog, public desk::PageControls {
public:
    CurrentDlg(Options* options, int index);

    int Index() const { return index_; }
    // The page's last and first controls have the focus (Tab from the last
    // goes to OK, Shift+Tab from the first to the options window).
    virtual bool IsLastControlFocused();
    virtual bool IsFirstControlFocused();

    // Not centred: the page stays where its child template places it.
    void SetupWindow() override;
    bool EvInitDialog(HWND focus) override;
    // Stores the fields; the options window's page-valid flag says whether
    // the page may be left.
    void CloseWindow(int retVal = 0) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    bool PreProcessMsg(MSG& msg) override;

    // desk::PageControls over the page's controls.
    bool IsChecked(int id) const override;
    void SetChecked(int id, bool on) override;
    std::string GetText(int id, size_t maxChars) const override;
    void SetText(int id, const std::string& text) override;
    void Show(int id, bool show) override;
    void Enable(int id, bool enable) override;
    void Focus(int id) override;
    std::vector<std::string> ListItems(int id) const override;
    void ClearList(int id) override;
    void AddListItem(int id, const std::string& text) override;
    void DeleteListItem(int id, int index) override;
    int SelectedItem(int id) const override;
    void SelectItem(int id, int index) override;
    int FocusedControl() const override;

    // Enter on the page: in a Templates edit it adds the edit's name (true);
    // elsewhere it is the options window's OK (false).
    bool EnterInEdit();
    // The Templates page's add and delete (buttons, or Enter in its edits).
    void AddTemplate(desk::TemplateSide side);
    void DeleteTemplate(desk::TemplateSide side);

private:
    LRESULT EvFillLists(WPARAM, LPARAM);
    HWND Item(int id) const { return ::GetDlgItem(GetHandle(), id); }

    Options* options_;
    int index_;
};

class Options : public TovoDialog {
public:
    // `handle`: the main window's engine handle.
    Options(owl::Window* parent, AvBuffer* handle);
    ~Options() override;

    bool EvInitDialog(HWND focus) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool PreProcessMsg(MSG& msg) override;

    // Leaves the current page and, with `show`, shows the page of `index`.
    // False when the page refused to be left or the new one was not made.
    bool ShowPage(int index, bool show);
    int CurrentIndex() const { return current_; }
    CurrentDlg* CurrentPage() const { return page_; }

    // What the pages use.
    OptionsRecord& Record();
    uint16_t* Words();
    void SetPageValid(bool valid) { pageValid_ = valid; }
    bool IsPageValid() const { return pageValid_; }
    desk::PageEnvironment& PageEnv();
    // The exclamation box (caption 11001) owned by this window.
    void ShowRefusal(UINT text);

    // The buttons; public so the pages can forward Enter and Esc.
    void CmOk();
    void CmCancel();
    void CmSave();
    void CmSaveDefault();
    void CmLoad();

private:
    class Env;

    bool LeavePage();
    void DestroyPage();
    void EndWindow();
    // Selects the page's item in the list and scrolls it wholly into view.
    void SelectInList(int index);
    void ListSelectionChanged();
    void ScrollTo(int index);
    void EvPageScroll(UINT code, int thumbPos, HWND scrollBar);
    std::string Text(UINT id) const;

    AvBuffer* handle_;
    OptionsListBox* list_;
    owl::ScrollBar* scroll_;
    int current_ = 0;
    CurrentDlg* page_ = nullptr;
    bool pageValid_ = true;
    bool ended_ = false;
    OptionsRecord saved_{};
    AvFlags savedFlags_{};
    Env* env_;
};

}  // namespace av
