# Tests of the engine, beside the code they test.
set(ENGINE_CORE_TESTS
  core/context_test.cpp
  core/descriptions_data_test.cpp
  core/exports_test.cpp
  core/lowdrv_test.cpp
  core/port_test.cpp
  core/repair_test.cpp
  core/routines_test.cpp
  core/routines_boot_test.cpp
  core/routines_file_test.cpp
  core/totals_test.cpp
  analysis/emu/pattern_test.cpp
  analysis/emu/machine_test.cpp
  analysis/emu/interp_test.cpp
  analysis/emu/dos_test.cpp
  analysis/emu/opcodes_test.cpp)
if(AV_WINDOWS)
  list(APPEND ENGINE_CORE_TESTS core/notify_win_test.cpp core/lowlevel_win_test.cpp core/walks_win_test.cpp)
else()
  list(APPEND ENGINE_CORE_TESTS core/notify_test.cpp)
endif()
av_add_test(engine_core_test SOURCES ${ENGINE_CORE_TESTS} LIBS scaneng_core)
if(AV_WINDOWS)
  target_link_libraries(engine_core_test PRIVATE user32)
  # The walks under Windows load our VIRSIG.DAT from beside the test.
  add_dependencies(engine_core_test virsig_dat)
  if(AV_RUN_WINDOWS_TESTS)
    # Drive K: of the prefix holds a tree with Unix symbolic links back up
    # the tree, made before the test runs (tests/wine/make-link-loops).
    add_test(NAME engine_walk_links
      COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wine/make-link-loops k ${CMAKE_CURRENT_BINARY_DIR}/walk_links)
    set_tests_properties(engine_walk_links PROPERTIES FIXTURES_SETUP engine_walk_links)
    # Drive W: holds names that differ only in case, links below a dotted
    # folder and below a long resolved path, and a parent bound into its
    # own child, on the drive's file system and on a tmpfs
    # (tests/wine/make-walk-trees); the mounts go again after the test.
    add_test(NAME engine_walk_trees
      COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wine/make-walk-trees w ${CMAKE_CURRENT_BINARY_DIR}/walk_trees)
    add_test(NAME engine_walk_trees_clean
      COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wine/make-walk-trees --clean ${CMAKE_CURRENT_BINARY_DIR}/walk_trees)
    set_tests_properties(engine_walk_trees PROPERTIES FIXTURES_SETUP engine_walk_trees)
    set_tests_properties(engine_walk_trees_clean PROPERTIES FIXTURES_CLEANUP engine_walk_trees)
    set_tests_properties(engine_core_test PROPERTIES FIXTURES_REQUIRED "engine_walk_links;engine_walk_trees")
  endif()
endif()

av_add_test(engine_sig_test NATIVE_ONLY
  SOURCES
    core/bootscan_test.cpp
    core/bootrepair_test.cpp
    core/bootdisks_test.cpp
    core/memscan_test.cpp
    core/snapshots_test.cpp
    core/filescan_test.cpp
    core/repair_undo_test.cpp
    core/routines_scan_test.cpp
    core/walks_test.cpp
    core/filescan_fuzz_body.cpp
    core/fuzz_engine.cpp
    core/filescan_fuzz_replay_test.cpp
    core/datafile_test.cpp
    core/matcher_test.cpp
    core/matcher_corpus_test.cpp
    core/largefile_test.cpp
    core/datafile_fuzz_body.cpp
    core/datafile_fuzz_setup.cpp
    core/datafile_fuzz_replay_test.cpp
    core/lowlevel_fuzz_body.cpp
    core/lowlevel_fuzz_replay_test.cpp
  LIBS scaneng_core sigc_lib)

av_add_fuzzer(datafile_fuzz
  SOURCES core/datafile_fuzz.cpp core/datafile_fuzz_body.cpp core/datafile_fuzz_setup.cpp
  LIBS scaneng_core)

av_add_fuzzer(lowlevel_fuzz
  SOURCES core/lowlevel_fuzz.cpp core/lowlevel_fuzz_body.cpp core/fuzz_engine.cpp
  LIBS scaneng_core sigc_lib)

av_add_fuzzer(filescan_fuzz
  SOURCES core/filescan_fuzz.cpp core/filescan_fuzz_body.cpp core/fuzz_engine.cpp
  LIBS scaneng_core sigc_lib)

# Our synthetic infections scanned and repaired through the exported entry.
if(NOT AV_WINDOWS)
  av_add_test(engine_fixture_test SOURCES core/roundtrip_test.cpp LIBS scaneng_core)
  add_dependencies(engine_fixture_test fixtures sigc)
endif()

av_add_test(engine_repair_fuzz_test NATIVE_ONLY SOURCES core/repair_fuzz_body.cpp core/repair_fuzz_replay_test.cpp LIBS scaneng_core)
av_add_fuzzer(repair_fuzz SOURCES core/repair_fuzz.cpp core/repair_fuzz_body.cpp LIBS scaneng_core)
av_add_test(engine_routines_fuzz_test NATIVE_ONLY SOURCES core/routines_fuzz_body.cpp core/routines_fuzz_replay_test.cpp
  LIBS scaneng_core)
av_add_fuzzer(routines_fuzz SOURCES core/routines_fuzz.cpp core/routines_fuzz_body.cpp LIBS scaneng_core)

# The virus-name list and the descriptions.
av_add_test(engine_names_test NATIVE_ONLY
  SOURCES
    core/namelist_test.cpp
    core/desccompose_test.cpp
    core/descriptions_test.cpp
    core/descriptions_fuzz_body.cpp
    core/descriptions_fuzz_replay_test.cpp
    core/namelist_fuzz_body.cpp
    core/datafile_fuzz_setup.cpp
    core/namelist_fuzz_replay_test.cpp
  LIBS scaneng_core sigc_lib infoc_lib)

av_add_fuzzer(namelist_fuzz
  SOURCES core/namelist_fuzz.cpp core/namelist_fuzz_body.cpp core/datafile_fuzz_setup.cpp
  LIBS scaneng_core)

av_add_fuzzer(descriptions_fuzz
  SOURCES core/descriptions_fuzz.cpp core/descriptions_fuzz_body.cpp
  LIBS scaneng_core)

# The document layer: its writer of test documents, the unit tests, the
# end-to-end scans and the fuzzers (native: the tests use host files).
if(NOT AV_WINDOWS)
add_library(docbuild STATIC
  analysis/docs/testing/ole2_writer.cpp
  analysis/docs/testing/doc_fixtures.cpp)
target_include_directories(docbuild PUBLIC analysis/docs analysis/docs/testing)
target_link_libraries(docbuild PUBLIC scaneng_core)

av_add_test(engine_docs_test NATIVE_ONLY
  SOURCES
    analysis/docs/ole2_test.cpp
    analysis/docs/docscan_test.cpp
    analysis/docs/vba_test.cpp
    analysis/docs/macro_heuristics_test.cpp
    analysis/docs/embedded_test.cpp
    analysis/docs/hostile_test.cpp
    analysis/docs/failed_repair_test.cpp
    analysis/docs/vba_compression_test.cpp
  LIBS docbuild scaneng_core sigc_lib)
target_include_directories(engine_docs_test PRIVATE analysis/docs)

av_add_test(engine_docs_fuzz_test NATIVE_ONLY
  SOURCES analysis/docs/docs_fuzz_bodies.cpp analysis/docs/docs_fuzz_replay_test.cpp core/fuzz_engine.cpp
  LIBS scaneng_core sigc_lib)
target_include_directories(engine_docs_fuzz_test PRIVATE analysis/docs)

foreach(fuzzer ole2 docscan vbadecompress)
  av_add_fuzzer(${fuzzer}_fuzz
    SOURCES analysis/docs/${fuzzer}_fuzz.cpp analysis/docs/docs_fuzz_bodies.cpp core/fuzz_engine.cpp
    LIBS scaneng_core sigc_lib)
  if(TARGET ${fuzzer}_fuzz)
    target_include_directories(${fuzzer}_fuzz PRIVATE analysis/docs)
  endif()
endforeach()
endif()

# The emulated DOS machine: the interpreter checked against unicorn and the
# decoding tables against capstone (peers skip when not installed).
if(NOT AV_WINDOWS)
  find_program(AV_EMU_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  add_executable(emu_probe analysis/emu/peer/emu_probe.cpp)
  target_link_libraries(emu_probe PRIVATE scaneng_core)
  add_test(NAME emu_unicorn_peer
    COMMAND ${AV_EMU_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/analysis/emu/peer/unicorn_peer.py $<TARGET_FILE:emu_probe>)
  set_tests_properties(emu_unicorn_peer PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME emu_capstone_peer
    COMMAND ${AV_EMU_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/analysis/emu/peer/capstone_lengths.py $<TARGET_FILE:emu_probe>)
  set_tests_properties(emu_capstone_peer PROPERTIES SKIP_RETURN_CODE 77)
  add_executable(emu32_probe analysis/emu/peer/emu32_probe.cpp)
  target_link_libraries(emu32_probe PRIVATE scaneng_core)
  add_test(NAME emu32_unicorn_peer
    COMMAND ${AV_EMU_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/analysis/emu/peer/unicorn_peer32.py $<TARGET_FILE:emu32_probe>)
  set_tests_properties(emu32_unicorn_peer PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME emu32_capstone_peer
    COMMAND ${AV_EMU_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/analysis/emu/peer/capstone_lengths32.py $<TARGET_FILE:emu32_probe>)
  set_tests_properties(emu32_capstone_peer PROPERTIES SKIP_RETURN_CODE 77)
endif()

# Our own harmless DOS programs (decryptors, resident and infecting
# patterns) assembled with nasm, and the tests that run them.
if(NOT AV_WINDOWS)
  find_program(AV_EMU_NASM nasm REQUIRED)
  set(emu_prog_src ${CMAKE_CURRENT_SOURCE_DIR}/analysis/emu/testprogs)
  set(emu_prog_out ${CMAKE_BINARY_DIR}/emu_programs)
  # name:source[:define]
  set(emu_programs xordecoder:xordecoder resident:resident direct:direct multipartite:multipartite
      baitexec:baitexec baitcom:baitexec:ONLY_COM=1 baitignore:baitexec:IGNORE=1 bootxor:bootxor)
  set(emu_program_files)
  foreach(entry ${emu_programs})
    string(REPLACE ":" ";" fields ${entry})
    list(GET fields 0 name)
    list(GET fields 1 source)
    list(LENGTH fields n)
    set(defines)
    if(n GREATER 2)
      list(GET fields 2 define)
      set(defines -D${define})
    endif()
    add_custom_command(OUTPUT ${emu_prog_out}/${name}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${emu_prog_out}
      COMMAND ${AV_EMU_NASM} -f bin -I${emu_prog_src}/ ${defines} -o ${emu_prog_out}/${name}.bin ${emu_prog_src}/${source}.asm
      DEPENDS ${emu_prog_src}/${source}.asm ${emu_prog_src}/xorstr.inc
      VERBATIM)
    list(APPEND emu_program_files ${emu_prog_out}/${name}.bin)
  endforeach()
  add_custom_target(emu_programs ALL DEPENDS ${emu_program_files})
  av_add_test(engine_emu_test NATIVE_ONLY
    SOURCES analysis/emu/programs_test.cpp analysis/emu/emu_fuzz_body.cpp analysis/emu/emu_fuzz_replay_test.cpp
    LIBS scaneng_core sigc_lib)
  add_dependencies(engine_emu_test emu_programs)
  av_add_test(engine_stop_test NATIVE_ONLY
    SOURCES core/stop_test.cpp
    LIBS scaneng_core sigc_lib docbuild)
  target_include_directories(engine_stop_test PRIVATE analysis/emu)
endif()

av_add_fuzzer(emu_fuzz
  SOURCES analysis/emu/emu_fuzz.cpp analysis/emu/emu_fuzz_body.cpp
  LIBS scaneng_core)

# The unpackers of compressed DOS programs, on programs our own packers make.
av_add_test(engine_unpack_test NATIVE_ONLY
  SOURCES analysis/emu/unpack_test.cpp analysis/emu/unpack_packers.cpp
    analysis/emu/unpack_fuzz_body.cpp analysis/emu/unpack_fuzz_replay_test.cpp core/fuzz_engine.cpp
  LIBS scaneng_core sigc_lib)
# The 32-bit entry emulator on PE programs our own builder makes.
av_add_test(engine_emu32_test NATIVE_ONLY
  SOURCES analysis/emu/emu32_test.cpp analysis/emu/emu32_fuzz_body.cpp analysis/emu/emu32_fuzz_replay_test.cpp
  LIBS scaneng_core sigc_lib)
av_add_fuzzer(emu32_fuzz
  SOURCES analysis/emu/emu32_fuzz.cpp analysis/emu/emu32_fuzz_body.cpp
  LIBS scaneng_core)
av_add_fuzzer(unpack_fuzz
  SOURCES analysis/emu/unpack_fuzz.cpp analysis/emu/unpack_fuzz_body.cpp core/fuzz_engine.cpp analysis/emu/unpack_packers.cpp
  LIBS scaneng_core sigc_lib)
