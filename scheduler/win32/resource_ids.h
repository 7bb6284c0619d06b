// Names of taskplan's resources (resources/taskplan/taskplan.rc).
#pragma once

namespace av::sched {

inline constexpr const char* kMainIconName = "MAINICON";
// The Jobs list's images, 16 x 16 each, magenta transparent: 0 an enabled
// silent job, 1 an enabled audible job, 2 a disabled job.
inline constexpr const char* kJobImagesName = "JOBIMAGES";
// The emblem of the About box.
inline constexpr const char* kAboutBitmapName = "ZORV";

}  // namespace av::sched
