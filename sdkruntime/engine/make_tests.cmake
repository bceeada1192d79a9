# The make engine's own tests: its state, the make procedure's recorded call sequences, make
# control under threads, the pre-make checks; and the cancel latency benchmark.
if(ZANDU_BUILD_TESTS)
  zandu_test(zdrt_engine_make_tests
    SOURCES tests/make_procedure_test.cpp tests/make_state_test.cpp tests/premake_test.cpp
            tests/make_control_test.cpp
    LIBS zandu_zdrt_engine zandu_timeline_standin_model zandu_styles_standin_control zandu_outside_recording)
  target_compile_definitions(zdrt_engine_make_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
  add_dependencies(zdrt_engine_make_tests zdtimeline_standin zdstyles_standin)
endif()
zandu_benchmark(bench_zdrt_cancel_make SOURCES bench/cancel_speed.cpp
  LIBS zandu_zdrt_engine zandu_styles_standin_control zandu_outside_recording)
if(TARGET bench_zdrt_cancel_make)
  target_compile_definitions(bench_zdrt_cancel_make PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
  add_dependencies(bench_zdrt_cancel_make zdtimeline_standin zdstyles_standin)
endif()
