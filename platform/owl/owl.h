// The class layer over Win32 that the suite's windowed programs are built on:
// one header for all of it.
#pragma once

#include "application.h"
#include "canvas.h"
#include "control.h"
#include "dialog.h"
#include "dialog_template.h"
#include "filedialog.h"
#include "frame.h"
#include "mdi.h"
#include "printer.h"
#include "propsheet.h"
#include "recording_canvas.h"
#include "response_table.h"
#include "window.h"
