# The run folder of a Windows tree (build/<tree>/run): everything the suite's
# programs read at start, in one directory, as an installation has it: the
# five programs, the monitor driver (guarddrv.exe), the libraries, VIRSIG.DAT, VIRINFO.DAT, our CUSTOMER.TXT and
# an AV.INI with the defaults (data/run). The programs and data are copied
# again whenever they change. AV.INI is written whole only when the folder
# has none, because the programs write into it (the browser, the pay-line
# number, the scheduler's options and requests); an existing one only gains
# the settings it lacks. `make run` runs scandesk there.
if(NOT AV_WINDOWS)
  return()
endif()

set(AV_RUN_FOLDER ${CMAKE_BINARY_DIR}/run)
set(av_run_targets scandesk guardmon guarddrv FETCHUPD taskplan procstop scaneng zorcc klang)
set(av_run_files)
foreach(target IN LISTS av_run_targets)
  list(APPEND av_run_files $<TARGET_FILE:${target}>)
endforeach()
list(APPEND av_run_files
  ${CMAKE_BINARY_DIR}/bin/VIRSIG.DAT
  ${CMAKE_BINARY_DIR}/bin/VIRINFO.DAT
  ${CMAKE_SOURCE_DIR}/data/run/CUSTOMER.TXT)

add_custom_target(run_folder ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${AV_RUN_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${av_run_files} ${AV_RUN_FOLDER}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/data/run/AV.INI -DTARGET=${AV_RUN_FOLDER}/AV.INI
          -P ${CMAKE_SOURCE_DIR}/cmake/CopyIfMissing.cmake
  COMMENT "Filling the run folder ${AV_RUN_FOLDER}"
  VERBATIM)
add_dependencies(run_folder ${av_run_targets} virsig_dat virinfo_dat)

add_test(NAME run_folder_keeps_settings
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/data/run/AV.INI -DWORK=${CMAKE_BINARY_DIR}/run_folder_check
          -P ${CMAKE_SOURCE_DIR}/cmake/CopyIfMissingTest.cmake)
