/* The control library ZorCC32.DLL: window classes for dialog templates and two
 * exported helpers.
 *
 * Loading the library (its process attach) registers the classes below as
 * global classes, so dialog templates of any module can name them;
 * _ZorLoadDLL registers them again when they are missing.
 *
 * zorButton   a push button drawn from bitmaps. Its template text is the
 *             bitmap base name followed by the number of state images
 *             ("stop3"); such a button loads the bitmap resources "STOP0",
 *             "STOP1", "STOP2" of the module that made it. Image 0 is drawn
 *             normally, 1 while pressed, 2 while disabled, 3 while the
 *             pointer rests on it (each when it exists, else image 0). A
 *             button without images draws a plain raised button with its
 *             text; the common buttons 9994..9999 with empty text show
 *             "Close", "No", "Yes", "Help", "Cancel" and "OK".
 *             Pressing it (mouse, space key, BM_CLICK) sends its parent
 *             WM_COMMAND with BN_CLICKED and its id.
 *             ZorSetImageMessage (0x500): wParam the number of state images
 *             (1..ZOR_MAX_IMAGES), lParam the base name (const char*, up to
 *             ZOR_MAX_IMAGE_NAME characters); loads "<base>0".."<base>n-1".
 *             Result: TRUE when image 0 loaded, FALSE otherwise (the
 *             button then has no images).
 *             Hints: when the pointer comes onto the button it sends its
 *             parent ZorControlHintMessage (0x503) with wParam 1 and lParam
 *             its control id; when the pointer leaves, wParam 0.
 * zorCheckBox a check box that checks and unchecks itself when clicked, like
 *             BS_AUTOCHECKBOX: BM_GETCHECK, BM_SETCHECK (0 off, 1 on), BM_CLICK,
 *             and BN_CLICKED to the parent.
 * zorRadio    a radio button like BS_AUTORADIOBUTTON: clicking checks it and
 *             unchecks the other radio buttons of its group (the siblings up
 *             to the next WS_GROUP control); BM_GETCHECK, BM_SETCHECK,
 *             BM_CLICK, BN_CLICKED.
 * zorImprint  an etched frame with its text at the top left, around a group
 *             of controls; it takes no mouse input.
 * zorBar      a progress bar showing a percentage.
 *             ZorSetBarPosMessage (0x500): wParam the position in percent
 *             (values above 100 count as 100, negative ones as 0), lParam
 *             0; result: the
 *             previous position. ZorGetBarPosMessage (0x501): result: the
 *             position.
 *
 * Colours: the controls ask their parent for WM_CTLCOLORBTN (zorButton) or
 * WM_CTLCOLORSTATIC (the others) and paint their background with the brush it
 * returns.
 */
#ifndef ZORCC_H
#define ZORCC_H

#include <windows.h>

#define ZOR_BUTTON_CLASS "zorButton"
#define ZOR_CHECKBOX_CLASS "zorCheckBox"
#define ZOR_RADIO_CLASS "zorRadio"
#define ZOR_IMPRINT_CLASS "zorImprint"
#define ZOR_BAR_CLASS "zorBar"

#define ZorSetImageMessage 0x500
#define ZorSetBarPosMessage 0x500
#define ZorGetBarPosMessage 0x501
#define ZorControlHintMessage 0x503

#define ZOR_MAX_IMAGES 8
#define ZOR_MAX_IMAGE_NAME 64

#ifdef ZORCC_BUILDING
#define ZORCC_API __declspec(dllexport)
#else
#define ZORCC_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the window classes when they are not registered; returns 1 when
 * all of them are registered afterwards, 0 otherwise. */
ZORCC_API int _ZorLoadDLL(void);

/* Centres the window: a top-level window on the work area of the screen, a
 * child window in its parent's client area; a window larger than that area is
 * placed at its top-left corner. The size does not change. Returns 1 when
 * the window was moved, 0 when it is not a window. */
ZORCC_API int _ZorCenterWindow(HWND window);

#ifdef __cplusplus
}
#endif

#endif
