// The four status lines of the monitor's main window.
#pragma once

#include <string>

#include "detection_handler.h"
#include "text_format.h"

namespace mon {

enum : int {
    kStrVirusCount = 106,  // "Number of viruses found: "
    kStrLastVirus = 107,   // "Last virus found: %s"
    kStrOnFile = 108,      // "On file: %s"
    kStrLastType = 109,    // "Type of last virus found: %s"
    kStrOnDrive = 216,     // "On Hard Drive: %c:"
};

struct StatusLines {
    std::string line[4];
};

// 1: string 106 followed by the count when it is not 0; 2: string 107 with
// the last name; 3: string 216 with the drive letter after a boot event,
// else string 108 with the last object; 4: string 109 with "Boot", "File",
// or "" before the first event. A missing string gives an empty line.
StatusLines FormatStatusLines(TextSource& texts, const DetectionHandler& handler);

}  // namespace mon
