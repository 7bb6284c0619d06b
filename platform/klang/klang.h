/* The sound library KLANG32.DLL: the monitor's alarm. Programs load it at
 * run time and bind its three operations by ordinal:
 *
 *   2  KlangAlarm (kind, virus name, object, reserved): an infection was
 *      found; kind 8 for a boot sector, 2 for a file. Sounds the alarm
 *      while the library is armed.
 *   3  KlangArm (0, 0, 0): the monitor is watching; alarms sound.
 *   4  KlangDisarm (0): the monitor stopped watching; alarms are silent
 *      until the next KlangArm.
 *
 * Each returns 0 and never blocks for long: the alarm is the system's
 * warning sound, played asynchronously. Texts may be null.
 *
 * When the environment variable KLANG_LOG names a file, every call also
 * appends one line to it ("2 <kind> <name> <object>", "3", "4"), so tests
 * can see what the monitor asked for. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef int(__cdecl* KlangAlarmFn)(int kind, const char* name, const char* object, int reserved);
typedef int(__cdecl* KlangArmFn)(int a, int b, int c);
typedef int(__cdecl* KlangDisarmFn)(int a);

#define KLANG_ORDINAL_ALARM 2
#define KLANG_ORDINAL_ARM 3
#define KLANG_ORDINAL_DISARM 4
#define KLANG_ALARM_FILE 2
#define KLANG_ALARM_BOOT 8
#define KLANG_LOG_VARIABLE "KLANG_LOG"

#ifdef __cplusplus
}
#endif
