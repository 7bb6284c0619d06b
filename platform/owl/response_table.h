// Response tables: how a window class maps messages, commands and child
// notifications to its member functions.
//
// A class that handles messages overrides Window::HandleMessage with a table of
// its own and then chains to its base class:
//
//     bool ScanWindow::HandleMessage(const owl::Message& m, LRESULT& result)
//     {
//         static constexpr owl::Response table[] = {
//             owl::On<WM_SIZE, &ScanWindow::EvSize>(),
//             owl::Command<9994, &ScanWindow::CmClose>(),
//             owl::Notify<13200, LBN_DBLCLK, &ScanWindow::OpenOrClose>(),
//             owl::OnCtlColor<&ScanWindow::CtlColor>(),
//         };
//         return owl::Dispatch(*this, table, m, result) || Dialog::HandleMessage(m, result);
//     }
//
// So the derived class's table is searched first, then its base class's, and a
// message no table takes gets the window's default processing
// (DefWindowProc, DefFrameProc, DefMDIChildProc or the dialog default).
// Within one table the first matching entry wins.
//
// Entries:
//   On<Msg, &T::Fn>          message Msg; the handler's arguments are cracked
//                            from WPARAM/LPARAM (table below).
//   OnCtlColor<&T::Fn>       every WM_CTLCOLOR* message:
//                            HBRUSH Fn(HDC dc, HWND control, UINT type), type
//                            being CTLCOLOR_MSGBOX .. CTLCOLOR_STATIC.
//   Command<Id, &T::Fn>      WM_COMMAND with id Id from a menu, an accelerator,
//                            or a control's BN_CLICKED: void Fn().
//   Notify<Id, Code, &T::Fn> notification Code from child control Id: a
//                            WM_COMMAND notification, a WM_HSCROLL/WM_VSCROLL
//                            code (SB_*) of a scroll-bar control, or a
//                            WM_NOTIFY code: void Fn(), or LRESULT Fn(NMHDR&)
//                            for WM_NOTIFY.
//   CommandEnable<Id, &T::Fn> bool Fn(): whether menu command Id is enabled;
//                            asked by frame windows when a menu opens.
//
// Handler signatures by message (T is the class of the member function):
//   WM_CREATE                         int (CREATESTRUCTA&)   (-1 stops creation)
//   WM_SIZE                           void (UINT sizeType, SIZE clientSize)
//   WM_MOVE                           void (POINT clientOrigin)
//   WM_TIMER                          void (UINT timerId)
//   WM_GETMINMAXINFO                  void (MINMAXINFO&)
//   WM_SYSCOMMAND                     void (UINT command, POINT)
//   WM_SETFOCUS, WM_KILLFOCUS         void (HWND otherWindow)
//   WM_WINDOWPOSCHANGED/-CHANGING     void (WINDOWPOS&)
//   mouse button and move messages    void (UINT keys, POINT)
//   WM_KEYDOWN/-UP, WM_SYSKEYDOWN/-UP, WM_CHAR, WM_SYSCHAR
//                                     void (UINT key, UINT repeatCount, UINT flags)
//   WM_ERASEBKGND                     bool (HDC)
//   WM_HSCROLL, WM_VSCROLL            void (UINT code, int thumbPos, HWND scrollBar)
//   WM_CHARTOITEM, WM_VKEYTOITEM      int (UINT key, HWND listBox, UINT caretIndex)
//   WM_GETDLGCODE                     UINT (const MSG* message)
//   WM_QUERYENDSESSION                bool ()
//   WM_ENDSESSION                     void (bool ending)
//   WM_INITMENUPOPUP                  void (HMENU popup, UINT index, bool systemMenu)
//   WM_CONTEXTMENU                    void (HWND window, POINT screenPoint)
//   WM_ACTIVATE                       void (UINT state, bool minimized, HWND other)
//   WM_PAINT, WM_CLOSE, WM_DESTROY    void ()
//   any other message (program-defined ones included):
//                                     LRESULT (WPARAM, LPARAM), or void ()
// A handler returning void answers 0; bool answers TRUE/FALSE; a handle is
// returned as the message result.
//
// A handler that needs the system's own handling too calls the window's
// DefaultProcessing() for the message being handled.
#pragma once

#include <windows.h>

#include <span>
#include <type_traits>

namespace owl {

class Window;

// The message being dispatched, as the window procedure received it.
struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

enum class ResponseKind : unsigned char { Message, MessageRange, Command, Notify, CommandEnable };

// One entry of a response table. Entries are made by On, OnCtlColor, Command,
// Notify and CommandEnable, never by hand.
struct Response {
    ResponseKind kind;
    UINT first;  // message number, first message of a range, or command / control id
    UINT last;   // last message of a range, or the notification code of Notify
    LRESULT (*call)(Window& self, const Message& m);
};

// A pseudo-message that never reaches Windows: asks the response tables
// whether command LOWORD(wParam) is enabled (CommandEnable entries).
inline constexpr UINT kQueryCommandEnable = 0x10001;

// Searches one table for the message. On a match calls the handler, stores its
// answer in `result` and returns true; returns false when no entry matches.
bool Dispatch(Window& self, std::span<const Response> table, const Message& m, LRESULT& result);

namespace detail {

template <class F>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using Class = C;
};
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...) noexcept> {
    using Class = C;
};

template <auto Fn>
using ClassOf = typename MemberOf<decltype(Fn)>::Class;

// Calls the handler and turns its answer into a message result.
template <auto Fn, class T, class... A>
LRESULT Invoke(T& self, A&&... args)
{
    static_assert(std::is_invocable_v<decltype(Fn), T&, A...>,
                  "the handler's parameters do not fit this message (see response_table.h)");
    using R = std::invoke_result_t<decltype(Fn), T&, A...>;
    if constexpr (std::is_void_v<R>) {
        (self.*Fn)(static_cast<A&&>(args)...);
        return 0;
    } else if constexpr (std::is_same_v<R, bool>) {
        return (self.*Fn)(static_cast<A&&>(args)...) ? TRUE : FALSE;
    } else if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<LRESULT>((self.*Fn)(static_cast<A&&>(args)...));
    } else {
        return static_cast<LRESULT>((self.*Fn)(static_cast<A&&>(args)...));
    }
}

inline POINT PointOf(LPARAM lParam)
{
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

inline SIZE SizeOf(LPARAM lParam)
{
    return SIZE{LOWORD(lParam), HIWORD(lParam)};
}

constexpr bool IsMouseMessage(UINT msg)
{
    return msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK && msg != WM_MOUSEWHEEL;
}

constexpr bool IsKeyMessage(UINT msg)
{
    return msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_CHAR ||
           msg == WM_SYSCHAR;
}

// Cracks the arguments of message Msg for the handler Fn.
template <UINT Msg, auto Fn>
LRESULT CallMessage(Window& window, const Message& m)
{
    using T = ClassOf<Fn>;
    T& self = static_cast<T&>(window);
    const WPARAM wp = m.wParam;
    const LPARAM lp = m.lParam;
    if constexpr (Msg == WM_CREATE) {
        return Invoke<Fn>(self, *reinterpret_cast<CREATESTRUCTA*>(lp));
    } else if constexpr (Msg == WM_SIZE) {
        return Invoke<Fn>(self, static_cast<UINT>(wp), SizeOf(lp));
    } else if constexpr (Msg == WM_MOVE) {
        return Invoke<Fn>(self, PointOf(lp));
    } else if constexpr (Msg == WM_TIMER) {
        return Invoke<Fn>(self, static_cast<UINT>(wp));
    } else if constexpr (Msg == WM_GETMINMAXINFO) {
        return Invoke<Fn>(self, *reinterpret_cast<MINMAXINFO*>(lp));
    } else if constexpr (Msg == WM_SYSCOMMAND) {
        return Invoke<Fn>(self, static_cast<UINT>(wp), PointOf(lp));
    } else if constexpr (Msg == WM_SETFOCUS || Msg == WM_KILLFOCUS) {
        return Invoke<Fn>(self, reinterpret_cast<HWND>(wp));
    } else if constexpr (Msg == WM_WINDOWPOSCHANGED || Msg == WM_WINDOWPOSCHANGING) {
        return Invoke<Fn>(self, *reinterpret_cast<WINDOWPOS*>(lp));
    } else if constexpr (IsMouseMessage(Msg)) {
        return Invoke<Fn>(self, static_cast<UINT>(wp), PointOf(lp));
    } else if constexpr (IsKeyMessage(Msg)) {
        return Invoke<Fn>(self, static_cast<UINT>(wp), static_cast<UINT>(LOWORD(lp)), static_cast<UINT>(HIWORD(lp)));
    } else if constexpr (Msg == WM_ERASEBKGND) {
        return Invoke<Fn>(self, reinterpret_cast<HDC>(wp));
    } else if constexpr (Msg == WM_HSCROLL || Msg == WM_VSCROLL) {
        return Invoke<Fn>(self, static_cast<UINT>(LOWORD(wp)), static_cast<int>(static_cast<short>(HIWORD(wp))),
                          reinterpret_cast<HWND>(lp));
    } else if constexpr (Msg == WM_CHARTOITEM || Msg == WM_VKEYTOITEM) {
        return Invoke<Fn>(self, static_cast<UINT>(LOWORD(wp)), reinterpret_cast<HWND>(lp),
                          static_cast<UINT>(HIWORD(wp)));
    } else if constexpr (Msg == WM_GETDLGCODE) {
        return Invoke<Fn>(self, static_cast<const MSG*>(reinterpret_cast<MSG*>(lp)));
    } else if constexpr (Msg == WM_QUERYENDSESSION) {
        return Invoke<Fn>(self);
    } else if constexpr (Msg == WM_ENDSESSION) {
        return Invoke<Fn>(self, wp != 0);
    } else if constexpr (Msg == WM_INITMENUPOPUP) {
        return Invoke<Fn>(self, reinterpret_cast<HMENU>(wp), static_cast<UINT>(LOWORD(lp)), HIWORD(lp) != 0);
    } else if constexpr (Msg == WM_CONTEXTMENU) {
        return Invoke<Fn>(self, reinterpret_cast<HWND>(wp), PointOf(lp));
    } else if constexpr (Msg == WM_ACTIVATE) {
        return Invoke<Fn>(self, static_cast<UINT>(LOWORD(wp)), HIWORD(wp) != 0, reinterpret_cast<HWND>(lp));
    } else if constexpr (std::is_invocable_v<decltype(Fn), T&, WPARAM, LPARAM>) {
        return Invoke<Fn>(self, wp, lp);
    } else {
        return Invoke<Fn>(self);
    }
}

template <auto Fn>
LRESULT CallCtlColor(Window& window, const Message& m)
{
    using T = ClassOf<Fn>;
    return Invoke<Fn>(static_cast<T&>(window), reinterpret_cast<HDC>(m.wParam), reinterpret_cast<HWND>(m.lParam),
                      static_cast<UINT>(m.msg - WM_CTLCOLORMSGBOX));
}

template <auto Fn>
LRESULT CallPlain(Window& window, const Message&)
{
    using T = ClassOf<Fn>;
    return Invoke<Fn>(static_cast<T&>(window));
}

template <auto Fn>
LRESULT CallNotify(Window& window, const Message& m)
{
    using T = ClassOf<Fn>;
    T& self = static_cast<T&>(window);
    if constexpr (std::is_invocable_v<decltype(Fn), T&, NMHDR&>) {
        return m.msg == WM_NOTIFY ? Invoke<Fn>(self, *reinterpret_cast<NMHDR*>(m.lParam)) : 0;
    } else {
        return Invoke<Fn>(self);
    }
}

}  // namespace detail

template <UINT Msg, auto Fn>
constexpr Response On()
{
    static_assert(Msg != WM_COMMAND && Msg != WM_NOTIFY, "use Command or Notify entries, or override EvCommand");
    return Response{ResponseKind::Message, Msg, Msg, &detail::CallMessage<Msg, Fn>};
}

template <auto Fn>
constexpr Response OnCtlColor()
{
    return Response{ResponseKind::MessageRange, WM_CTLCOLORMSGBOX, WM_CTLCOLORSTATIC, &detail::CallCtlColor<Fn>};
}

template <UINT Id, auto Fn>
constexpr Response Command()
{
    return Response{ResponseKind::Command, Id, 0, &detail::CallPlain<Fn>};
}

template <UINT Id, UINT Code, auto Fn>
constexpr Response Notify()
{
    return Response{ResponseKind::Notify, Id, Code, &detail::CallNotify<Fn>};
}

template <UINT Id, auto Fn>
constexpr Response CommandEnable()
{
    return Response{ResponseKind::CommandEnable, Id, 0, &detail::CallPlain<Fn>};
}

}  // namespace owl
