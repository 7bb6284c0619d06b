#include "tovo_dialog.h"

#include "resource.h"
#include "zorv_application.h"

namespace av {

TovoDialog::TovoDialog(owl::Window* parent, owl::ResId resource, uint32_t helpContext, HINSTANCE module)
    : ZorvDialog(parent, resource, module)
{
    SetOwnHelpContext(helpContext);
    SetForwardStatusHints(true);
    SetAcceleratorTable(IDA_MAIN);
}

TovoDialog::~TovoDialog() = default;

void TovoDialog::CmExit()
{
    // Never behind a modal window: the question it asks would be left
    // without the program that asked it.
    if (ZorvApplication* zorv = GetZorvApp(); zorv && zorv->ModalDepth() > 0) {
        return;
    }
    owl::Application* app = GetApplication();
    owl::Window* main = app ? app->GetMainWindow() : nullptr;
    if (main) {
        main->CloseWindow(IDCANCEL);
    }
}

bool TovoDialog::HandleMessage(const owl::Message& m, LRESULT& result)
{
    static constexpr owl::Response table[] = {
        owl::Command<CM_EXIT, &TovoDialog::CmExit>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

}  // namespace av
