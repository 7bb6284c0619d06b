# The logic of the desktop's other windows: the options pages, the virus
# list's paging and the texts of its information window, the About box's
# dates and versions, and the scan-job hand-off to the scheduler. Portable,
# built in every tree, tested natively.
add_library(desktop_windows_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/options_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virus_pager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virus_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/about_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_job_handoff.cpp)
target_include_directories(desktop_windows_core
  PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/resources/scandesk)
target_link_libraries(desktop_windows_core PUBLIC desktop_options desktop_scan_core)

av_add_test(desktop_windows_core_test NATIVE_ONLY
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/options_pages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/virus_pager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/virus_info_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/about_texts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_job_handoff_test.cpp
  LIBS desktop_windows_core)
