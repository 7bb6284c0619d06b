# cmake -DSOURCE=template -DWORK=dir -P CopyIfMissingTest.cmake: the run
# folder's AV.INI is written when the folder has none; one the programs have
# written keeps every line and value, and gains only the settings it lacks
# (an AV.INI from an earlier build gets the driver's skipped drives).
cmake_policy(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(TARGET "${WORK}/AV.INI")
include(${CMAKE_CURRENT_LIST_DIR}/CopyIfMissing.cmake)
file(READ "${SOURCE}" template)
file(READ "${TARGET}" written)
if(NOT written STREQUAL template)
  message(FATAL_ERROR "AV.INI was not written from ${SOURCE}")
endif()

# An AV.INI of an earlier build, as the programs leave it (CRLF line ends,
# their own values and sections, a name in another case).
string(CONCAT earlier
  "[Product]\r\nTitle=My Title\r\nshortname=MINE\r\n\r\n"
  "[AvBrowsers]\r\nBrowserName32=C:\\B.EXE\r\n\r\n"
  "[Updater]\r\nPayLineNumber=555\r\n\r\n"
  "[INTERNET]\r\nDEFAULT URL=http://mine.example/\r\n")
string(CONCAT expected
  "[Product]\r\nTitle=My Title\r\nshortname=MINE\r\nContact=zOrV Support\r\nName=zOrV AntiVirus\r\n"
  "VersionOffset=0\r\nAboutText=X\r\n\r\n"
  "[AvBrowsers]\r\nBrowserName32=C:\\B.EXE\r\n\r\n"
  "[Updater]\r\nPayLineNumber=555\r\nVersionOffset=0\r\nRedialNumber=\r\nSupportNumber=\r\n\r\n"
  "[INTERNET]\r\nDEFAULT URL=http://mine.example/\r\n\r\n"
  "[Monitor]\r\nProductName=zOrV AntiVirus\r\nAboutText1=\r\nAboutText2=\r\nVersionOffset=0\r\nAlarmSound=1\r\n\r\n"
  "[Driver]\r\n"
  "; Drives the monitor driver never watches. Under Wine, Z: is Wine's view of\r\n"
  "; the whole Unix file tree: watching it would scan every file the system\r\n"
  "; writes. An installation on Windows skips none.\r\n"
  "SkipDrives=Z\r\n")
file(WRITE "${TARGET}" "${earlier}")
include(${CMAKE_CURRENT_LIST_DIR}/CopyIfMissing.cmake)
file(READ "${TARGET}" completed HEX)
string(HEX "${expected}" expected_hex)
if(NOT completed STREQUAL expected_hex)
  file(READ "${TARGET}" shown)
  message(FATAL_ERROR "an earlier AV.INI was not completed as expected:\n${shown}")
endif()

# A complete file is left byte for byte.
include(${CMAKE_CURRENT_LIST_DIR}/CopyIfMissing.cmake)
file(READ "${TARGET}" again HEX)
if(NOT again STREQUAL expected_hex)
  message(FATAL_ERROR "a complete AV.INI was changed")
endif()
file(REMOVE_RECURSE "${WORK}")
