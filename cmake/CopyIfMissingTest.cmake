# cmake -DSOURCE=template -DWORK=dir -P CopyIfMissingTest.cmake: the run
# folder's AV.INI is written when the folder has none and left as it is when
# the programs have written one.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(TARGET "${WORK}/AV.INI")
include(${CMAKE_CURRENT_LIST_DIR}/CopyIfMissing.cmake)
file(READ "${SOURCE}" template)
file(READ "${TARGET}" written)
if(NOT written STREQUAL template)
  message(FATAL_ERROR "AV.INI was not written from ${SOURCE}")
endif()
file(WRITE "${TARGET}" "[AvBrowsers]\nBrowserName32=C:\\B.EXE\n")
include(${CMAKE_CURRENT_LIST_DIR}/CopyIfMissing.cmake)
file(READ "${TARGET}" kept)
if(NOT kept STREQUAL "[AvBrowsers]\nBrowserName32=C:\\B.EXE\n")
  message(FATAL_ERROR "an existing AV.INI was replaced")
endif()
file(REMOVE_RECURSE "${WORK}")
