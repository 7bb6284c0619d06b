# The scan cores of the desktop: the scan-target tree, its walker and the
# scan-list file; the engine callback's answers with the result list and
# sample files; the report file; the scan step machine of a scan window with
# the frame's post queue and window registry. Portable, built in every tree.
add_library(desktop_scan_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/masks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/target_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/target_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_list_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_walker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desk_strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samples.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_callback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_pacer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_window.cpp)
target_include_directories(desktop_scan_core
  PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/engine/include
  PRIVATE ${CMAKE_SOURCE_DIR}/engine/core)

av_add_test(desktop_scan_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tree_fakes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desk_fakes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/masks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/target_tree_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/result_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_callback_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/progress_pacer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_window_test.cpp
  LIBS desktop_scan_core)
if(TARGET desktop_scan_core_test)
  target_include_directories(desktop_scan_core_test PRIVATE ${CMAKE_SOURCE_DIR}/engine/core)
  target_compile_definitions(desktop_scan_core_test
    PRIVATE DESK_TESTDATA="${CMAKE_CURRENT_LIST_DIR}/testdata")
endif()

# The scan-list golden files read by an independent reader (Python's struct).
if(NOT AV_WINDOWS)
  foreach(golden selection listed)
    add_test(NAME desktop_scan_list_${golden}_py
      COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/testdata/scl_tool.py check
              ${CMAKE_CURRENT_LIST_DIR}/testdata/${golden}.scl
              ${CMAKE_CURRENT_LIST_DIR}/testdata/${golden}.txt)
  endforeach()
endif()

av_add_fuzzer(fuzz_scan_list
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_list_fuzzer.cpp ${CMAKE_CURRENT_LIST_DIR}/tree_fakes.cpp
  LIBS desktop_scan_core)
av_add_fuzzer(fuzz_report_list
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_list_fuzzer.cpp ${CMAKE_CURRENT_LIST_DIR}/desk_fakes.cpp
  LIBS desktop_scan_core)
