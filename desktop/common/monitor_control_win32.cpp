/*
 * Sends one pause or resume request per call, opening and closing the driver each time, so no
 * handle is kept.
 */
#include "monitor_control.h"

#include "monitor_driver.h"

namespace av {

void PauseMonitor() {
    MonitorDriverHandle d;
    if (!OpenMonitorDriver(d)) return;
    DriverPause(d);
    CloseMonitorDriver(d);
}

void ResumeMonitor() {
    MonitorDriverHandle d;
    if (!OpenMonitorDriver(d)) return;
    DriverResume(d);
    CloseMonitorDriver(d);
}

}  // namespace av
