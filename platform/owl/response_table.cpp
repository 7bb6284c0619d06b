#include "response_table.h"

namespace owl {

namespace {

// What a message says about commands and child notifications, worked out once
// per table search.
struct Routing {
    bool command = false;  // may match Command entries
    bool notify = false;   // may match Notify entries
    bool enableQuery = false;
    UINT id = 0;
    UINT code = 0;
};

Routing RoutingOf(const Message& m)
{
    Routing r;
    switch (m.msg) {
    case WM_COMMAND:
        r.id = LOWORD(m.wParam);
        r.code = HIWORD(m.wParam);
        if (m.lParam == 0) {
            r.command = true;  // a menu item (code 0) or an accelerator (code 1)
        } else {
            r.notify = true;
            r.command = r.code == BN_CLICKED;  // a button press is also its command
        }
        break;
    case WM_NOTIFY:
        if (m.lParam != 0) {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(m.lParam);
            r.id = static_cast<UINT>(header->idFrom);
            r.code = header->code;
            r.notify = true;
        }
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (m.lParam != 0) {  // from a scroll-bar control, not the window's own bars
            r.id = static_cast<UINT>(GetDlgCtrlID(reinterpret_cast<HWND>(m.lParam)));
            r.code = LOWORD(m.wParam);
            r.notify = true;
        }
        break;
    case kQueryCommandEnable:
        r.id = LOWORD(m.wParam);
        r.enableQuery = true;
        break;
    default:
        break;
    }
    return r;
}

bool Matches(const Response& e, const Message& m, const Routing& r)
{
    switch (e.kind) {
    case ResponseKind::Message:
        return e.first == m.msg;
    case ResponseKind::MessageRange:
        return m.msg >= e.first && m.msg <= e.last;
    case ResponseKind::Command:
        return r.command && e.first == r.id;
    case ResponseKind::Notify:
        return r.notify && e.first == r.id && e.last == r.code;
    case ResponseKind::CommandEnable:
        return r.enableQuery && e.first == r.id;
    }
    return false;
}

}  // namespace

bool Dispatch(Window& self, std::span<const Response> table, const Message& m, LRESULT& result)
{
    const Routing routing = RoutingOf(m);
    for (const Response& entry : table) {
        if (Matches(entry, m, routing)) {
            result = entry.call(self, m);
            return true;
        }
    }
    return false;
}

}  // namespace owl
