# The options record, the options file, the custom message file and the
# translation into option words: portable, built in every tree.
add_library(desktop_options STATIC
  ${CMAKE_CURRENT_LIST_DIR}/options_record.cpp)
target_include_directories(desktop_options
  PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  PRIVATE ${CMAKE_SOURCE_DIR}/engine/core)

av_add_test(desktop_options_test NATIVE_ONLY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_record_test.cpp
  LIBS desktop_options)

# The golden options file read by an independent reader (Python's struct).
if(NOT AV_WINDOWS)
  add_test(NAME desktop_options_golden_py
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/testdata/check_opt.py
            ${CMAKE_CURRENT_LIST_DIR}/testdata/golden.opt)
endif()

av_add_fuzzer(fuzz_options_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_file_fuzzer.cpp
  LIBS desktop_options)
