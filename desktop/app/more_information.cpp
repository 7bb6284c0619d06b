#include "more_information.h"

#include <string>

#include "engine_buffers.h"
#include "file_wrappers.h"
#include "resource.h"
#include "virus_information.h"
#include "zorv_application.h"
#include "zorv_dialog.h"
#include "zorv_message_box.h"

namespace av {

void ShowMoreInformation(owl::Window* owner, AvBuffer* handle, const char* virusName) {
    if (!handle) return;
    HANDLE file = OpenDescriptionFile();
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
    // The engine stands on the virus: the caller positioned it (the details
    // window) or it is the one just found (the virus-found dialogs).
    VirusInformationDialog info(owner, nullptr);
    info.Record() = MakeVirusInfo(virusName ? virusName : "", handle, file);
    info.Execute();
    CloseFileHandle(file);
}

}  // namespace av
