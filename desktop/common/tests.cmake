# Tests of the shared helpers: the portable parts natively, the Win32 parts
# under Wine (one executable with many cases).
av_add_test(desktop_common_test NATIVE_ONLY
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/binder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/common_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internet_url_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program_signature_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_update_test.cpp
  LIBS desktop_common sigc_lib)
if(TARGET desktop_common_test)
  target_include_directories(desktop_common_test PRIVATE ${CMAKE_SOURCE_DIR}/engine/core)
  # The trial loads go through the engine with our compiled signature data.
  target_compile_definitions(desktop_common_test PRIVATE AV_VIRSIG_DAT="${CMAKE_BINARY_DIR}/bin/VIRSIG.DAT")
  add_dependencies(desktop_common_test virsig_dat)
endif()

av_add_fuzzer(fuzz_signature_trailer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signature_trailer_fuzzer.cpp
  LIBS desktop_common)

if(AV_WINDOWS)
  enable_language(RC)
  # An engine library lacking ordinal 67, for the binder.
  file(STRINGS ${CMAKE_SOURCE_DIR}/engine/scaneng.def av_def_lines)
  set(av_stub_def "LIBRARY SCANSTUB.DLL\nEXPORTS\n")
  foreach(line IN LISTS av_def_lines)
    if(line MATCHES "^[ \t]+([_A-Za-z0-9]+)[ \t]+@([0-9]+)" AND NOT CMAKE_MATCH_2 EQUAL 67)
      string(APPEND av_stub_def "    ${CMAKE_MATCH_1}=Stub${CMAKE_MATCH_1} @${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/scanstub.def "${av_stub_def}")
  add_library(scanstub SHARED testdata/engine_stub.cpp ${CMAKE_CURRENT_BINARY_DIR}/scanstub.def)
  set_target_properties(scanstub PROPERTIES OUTPUT_NAME SCANSTUB PREFIX "" SUFFIX ".DLL")
  target_include_directories(scanstub PRIVATE ${CMAKE_SOURCE_DIR}/engine/include)

  # Signed, unsigned and tampered copies of it, with the tests' own key.
  set(av_sigfix ${CMAKE_CURRENT_BINARY_DIR}/sigfix)
  add_custom_command(
    OUTPUT ${av_sigfix}/signed.dll ${av_sigfix}/test-key.hex
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/testdata/make_signed_fixtures.py
            ${CMAKE_SOURCE_DIR}/tools/signprog/signprog $<TARGET_FILE:scanstub> ${av_sigfix}
    DEPENDS scanstub ${CMAKE_CURRENT_SOURCE_DIR}/testdata/make_signed_fixtures.py
            ${CMAKE_SOURCE_DIR}/tools/signprog/signprog
    COMMENT "Signing the desktop helpers' test fixtures")
  add_custom_target(desktop_common_sigfix ALL DEPENDS ${av_sigfix}/signed.dll)
endif()

av_add_test(desktop_common_wine_test WINDOWS_ONLY
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/common_wine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testdata/strings.rc
  LIBS desktop_common)
if(TARGET desktop_common_wine_test)
  add_dependencies(desktop_common_wine_test scanstub desktop_common_sigfix scaneng virsig_dat monitor_standin)
  target_include_directories(desktop_common_wine_test PRIVATE ${CMAKE_SOURCE_DIR}/engine/core)
endif()

av_add_fuzzer(fuzz_private_ini
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_fuzzer.cpp
  LIBS desktop_common)
