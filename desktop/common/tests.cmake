# Tests of the shared helpers: the portable parts natively, the Win32 parts
# under Wine (one executable with many cases).
av_add_test(desktop_common_test NATIVE_ONLY
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/binder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/common_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program_signature_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_update_test.cpp
  LIBS desktop_common)
if(TARGET desktop_common_test)
  target_include_directories(desktop_common_test PRIVATE ${CMAKE_SOURCE_DIR}/engine/core)
endif()

av_add_fuzzer(fuzz_signature_trailer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signature_trailer_fuzzer.cpp
  LIBS desktop_common)
