# Tests of the engine, beside the code they test.
av_add_test(engine_core_test NATIVE_ONLY
  SOURCES
    core/context_test.cpp
    core/exports_test.cpp
    core/lowdrv_test.cpp
    core/notify_test.cpp
    core/port_test.cpp
  LIBS scaneng_core)

av_add_test(engine_sig_test NATIVE_ONLY
  SOURCES
    core/datafile_test.cpp
    core/matcher_test.cpp
    core/datafile_fuzz_body.cpp
    core/datafile_fuzz_replay_test.cpp
  LIBS scaneng_core sigc_lib)

av_add_fuzzer(datafile_fuzz
  SOURCES core/datafile_fuzz.cpp core/datafile_fuzz_body.cpp
  LIBS scaneng_core)
