# Shared build settings and helpers of the suite.

if(WIN32)
  set(AV_WINDOWS ON)
else()
  set(AV_WINDOWS OFF)
endif()

# True when Windows tests can run here (the 64-bit tree under Wine).
if(AV_WINDOWS AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(AV_RUN_WINDOWS_TESTS ON)
else()
  set(AV_RUN_WINDOWS_TESTS OFF)
endif()
if(AV_WINDOWS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(AV_BUILD_ONLY ON)
else()
  set(AV_BUILD_ONLY OFF)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Programs, DLLs and tests of a tree sit together, so Windows tests find the
# DLLs they load.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

if(AV_WINDOWS)
  # Programs and DLLs carry their runtime, so nothing from mingw has to sit
  # beside them.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
endif()

# Every sanitizer report is fatal (no recovery), in the tests, the fuzzers
# and the fuzzers' replay tests alike: a report that only prints would let
# a finding pass as a clean run.
if(AV_SANITIZE AND NOT AV_WINDOWS)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(AV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# GoogleTest: Debian's package natively; built from the sources Debian ships
# for Windows.
if(AV_WINDOWS)
  if(NOT TARGET gtest)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  endif()
else()
  find_package(GTest REQUIRED)
endif()

# av_add_test(NAME SOURCES ... LIBS ... [WINDOWS_ONLY] [NATIVE_ONLY] [X11] [WORKDIR dir])
# One test executable with many cases. In the win64 tree it runs under Wine
# through the emulator; in the win32 tree it is built only. X11 (Windows
# only): it runs under Wine's X11 driver on a virtual screen of its own
# (tools/wine-x11-run, label x11) and links the x11_desktop helpers.
function(av_add_test name)
  cmake_parse_arguments(T "WINDOWS_ONLY;NATIVE_ONLY;NO_MAIN;X11" "WORKDIR" "SOURCES;LIBS" ${ARGN})
  if(T_X11)
    set(T_WINDOWS_ONLY ON)
    list(APPEND T_LIBS x11_desktop)
  endif()
  if(T_WINDOWS_ONLY AND NOT AV_WINDOWS)
    return()
  endif()
  if(T_NATIVE_ONLY AND AV_WINDOWS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  endif()
  if(AV_BUILD_ONLY)
    return()
  endif()
  if(T_WORKDIR)
    set(wd ${T_WORKDIR})
  else()
    set(wd ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(T_X11)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-x11-run $<TARGET_FILE:${name}>
             WORKING_DIRECTORY ${wd})
    set_tests_properties(${name} PROPERTIES LABELS x11)
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${wd})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "AV_SOURCE_DIR=${CMAKE_SOURCE_DIR};AV_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# av_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target (fuzz preset
# only). The native sanitizer build makes its replay test instead, NAME_replay
# (tests/fuzz/fuzz_replay_main.cpp): the target's body on the empty input,
# every one-byte input and its kept inputs, the directory fuzz/NAME beside the
# list file that adds the target when there is one, so a target that cannot
# get past the inputs a fuzz run starts with fails the tests.
function(av_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(AV_SANITIZE AND NOT AV_WINDOWS AND NOT AV_FUZZ)
    if(NOT TARGET fuzz_replay_main)
      add_library(fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_replay_main.cpp)
    endif()
    add_executable(${name}_replay ${F_SOURCES} $<TARGET_OBJECTS:fuzz_replay_main>)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    # What the fuzz build adds to the target's own include path (the
    # directories of its sources) the replay needs too.
    foreach(source ${F_SOURCES})
      get_filename_component(path ${source} ABSOLUTE)
      get_filename_component(dir ${path} DIRECTORY)
      target_include_directories(${name}_replay PRIVATE ${dir})
    endforeach()
    set(kept ${CMAKE_CURRENT_LIST_DIR}/fuzz/${name})
    if(NOT IS_DIRECTORY ${kept})
      set(kept "")
    endif()
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${kept} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_replay PROPERTIES LABELS fuzz_replay
                         ENVIRONMENT "AV_SOURCE_DIR=${CMAKE_SOURCE_DIR};AV_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endif()
  if(NOT AV_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
