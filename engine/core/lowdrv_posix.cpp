// Native builds have no low-level device: only the image-backed stand-in.
#include "lowdrv.h"
#include "port_internal.h"

namespace av {

LowLevelDriver* OpenLowLevelDevice() { return nullptr; }
LowLevelDriver* OpenRawDevices() { return nullptr; }
LowLevelDriver* OpenRawDevicesAt(const RawDeviceSet&) { return nullptr; }
int PortReadCdSectorDirect(char, AvU32, AvU8*) { return -1; }

}  // namespace av
