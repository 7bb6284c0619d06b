#include "tovo_mdi_client.h"

namespace av {

bool TovoMDIClient::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_MDICREATE, &TovoMDIClient::EvMDICreate>(),
        owl::On<WM_MDIDESTROY, &TovoMDIClient::EvMDIDestroy>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::MDIClient::HandleMessage(m, result);
}

LRESULT TovoMDIClient::EvMDICreate(WPARAM, LPARAM) {
    // A child that could not be made is not counted.
    LRESULT child = DefaultProcessing();
    if (child) ++childCount_;
    return child;
}

LRESULT TovoMDIClient::EvMDIDestroy(WPARAM, LPARAM) {
    --childCount_;
    return DefaultProcessing();
}

}  // namespace av
