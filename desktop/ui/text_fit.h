// Fitting a static text control to its text, for dialogs whose texts are
// only known when they open (messages with paths, names put into a line).
#pragma once

#include <windows.h>

namespace av {

// The size `control` needs to show its whole text in its own font (pixels,
// the control's client size): at least the size it has. A control that
// shows its lines as they are (SS_LEFTNOWORDWRAP) widens to its widest line,
// a control that breaks lines at blanks to its longest word, and grows as
// high as its lines need; never wider than `maxWidth`: a line or word wider
// than that is broken inside (`wraps` then says so).
SIZE NeededTextSize(HWND control, int maxWidth, bool* wraps = nullptr);

// Gives the static `control` the size NeededTextSize finds, keeping its
// top-left corner; a text broken inside its words is then drawn so
// (SS_LEFT with SS_EDITCONTROL). Returns how much wider and higher it grew.
SIZE FitStaticText(HWND control, int maxWidth);

// Moves every child of `dialog` whose top edge lies at or below `belowY`
// (client coordinates) down by `dy`, and every child whose left edge lies at
// or right of `rightOfX` right by `dx`; grows the dialog window by dx, dy.
void GrowDialog(HWND dialog, int belowY, int dy, int rightOfX, int dx);

}  // namespace av
