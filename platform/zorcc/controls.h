// Shared pieces of the library's window classes.
#pragma once

#include <windows.h>

namespace zorcc {

// The library's module (set by the process attach).
extern HINSTANCE g_module;

// Each control keeps a pointer to its state in its window's extra bytes.
constexpr int kStateOffset = 0;
constexpr int kExtraBytes = sizeof(LONG_PTR);

template <class T>
T* StateOf(HWND hwnd)
{
    return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, kStateOffset));
}

inline void SetState(HWND hwnd, void* state)
{
    SetWindowLongPtrA(hwnd, kStateOffset, reinterpret_cast<LONG_PTR>(state));
}

// The brush the parent gives for the control (WM_CTLCOLORBTN or
// WM_CTLCOLORSTATIC on the control's device context); the button face
// colour when the parent gives none.
HBRUSH ParentBrush(HWND hwnd, HDC dc, UINT ctlColorMessage);

// WM_COMMAND with the notification and the control's id to its parent.
void NotifyParent(HWND hwnd, WORD code);

// The font the control was given (WM_SETFONT), or the system's GUI font.
HFONT FontOrDefault(HFONT font);

// Painting, alike for every control: the paint covers the whole client
// area, so the background is never erased first; WM_PAINT and
// WM_PRINTCLIENT draw through draw(dc). True, with the answer in *result,
// when msg is one of those three.
template <class Draw>
bool AnswerPaint(HWND hwnd, UINT msg, WPARAM wParam, Draw draw, LRESULT* result)
{
    switch (msg) {
    case WM_ERASEBKGND:
        *result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        draw(dc);
        EndPaint(hwnd, &ps);
        *result = 0;
        return true;
    }
    case WM_PRINTCLIENT:
        draw(reinterpret_cast<HDC>(wParam));
        *result = 0;
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK CheckBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK RadioProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ImprintProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK BarProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace zorcc
