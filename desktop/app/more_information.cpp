#include "more_information.h"

#include <string>

#include "engine_buffers.h"
#include "file_wrappers.h"
#include "resource.h"
#include "zorv_application.h"
#include "zorv_dialog.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr size_t kDirectorySize = 512;
constexpr char kDescriptionFile[] = "VIRINFO.DAT";

// The information window (template 34) with what is known without the
// virus list: the name. Previous and next have nothing to move to.
class VirusNameInformation : public ZorvDialog {
public:
    VirusNameInformation(owl::Window* parent, const char* name) : ZorvDialog(parent, IDD_VIRUS_INFORMATION), name_(name) {}

    bool EvInitDialog(HWND focus) override {
        const bool result = ZorvDialog::EvInitDialog(focus);
        SetDlgItemText(IDC_INFO_NAME, name_.c_str());
        if (HWND previous = GetDlgItem(IDC_INFO_PREVIOUS)) ::EnableWindow(previous, FALSE);
        if (HWND next = GetDlgItem(IDC_INFO_NEXT)) ::EnableWindow(next, FALSE);
        return result;
    }
    bool HandleMessage(const owl::Message& m, LRESULT& result) override {
        static constexpr owl::Response table[] = {
            owl::Command<IDC_OK_BUTTON, &VirusNameInformation::CmOk>(),
        };
        return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
    }

private:
    void CmOk() { CloseWindow(IDOK); }
    std::string name_;
};

}  // namespace

void ShowMoreInformation(owl::Window* owner, AvBuffer* handle, const char* virusName) {
    if (!handle) return;
    char directory[kDirectorySize] = {};
    GetExeDirectory(directory, sizeof directory);
    const std::string path = std::string(directory) + "\\" + kDescriptionFile;
    HANDLE file = OpenFileRead(path.c_str());
    ZorvApplication* app = ZorvApplication::Current();
    if (file == INVALID_HANDLE_VALUE) {
        if (app) {
            const char* text = app->GetString(IDS_CANNOT_READ_VIRINFO);
            std::string message = text ? text : "";
            const char* caption = app->GetString(IDS_ERROR);
            app->ShowMessageBox(caption ? caption : "", message.c_str(), kExclamationBox, owner, false);
        }
        return;
    }
    VirusNameInformation info(owner, virusName ? virusName : "");
    info.Execute();
    CloseFileHandle(file);
}

}  // namespace av
