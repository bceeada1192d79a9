# The engine's timeline queries, captions, titles and credits, proxies and usage, and the tweak
# and audio-extension set-up: their tests over the outside stand-ins and scripted sources, and
# the caption placement's benchmark.
if(ZANDU_BUILD_TESTS)
  zandu_test(zdrt_engine_query_tests
    SOURCES tests/queries_segments_test.cpp tests/captions_test.cpp tests/queries_titles_test.cpp
            tests/queries_usage_test.cpp tests/setup_test.cpp tests/queries_make_test.cpp
    LIBS zandu_zdrt_engine zandu_timeline_standin_model zandu_styles_standin_control zandu_outside_recording)
  target_compile_definitions(zdrt_engine_query_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
  add_dependencies(zdrt_engine_query_tests zdtimeline_standin zdstyles_standin)
endif()
zandu_benchmark(bench_zdrt_captions SOURCES bench/captions_speed.cpp
  LIBS zandu_zdrt_engine zandu_timeline_standin_model zandu_outside_recording)
if(TARGET bench_zdrt_captions)
  target_compile_definitions(bench_zdrt_captions PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
  add_dependencies(bench_zdrt_captions zdtimeline_standin)
endif()
