# The media check (FGCheckMedia): its source joins the probe library; its tests run over the
# toolkit's filters and the stand-in filters; its fuzz target reads format blocks.
target_sources(zandu_zdrt_probe PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FGCheckMedia.cpp)

if(ZANDU_BUILD_TESTS)
  zandu_test(zdrt_check_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/check_routes_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/check_decisions_test.cpp
    LIBS zandu_zdrt_probe zandu_filters_standin_control zandu_outside_recording)
  target_compile_definitions(zdrt_check_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles"
                             ZDRT_PROBE_MEDIA_DIR="${CMAKE_BINARY_DIR}/probe_media")
  target_include_directories(zdrt_check_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
                             ${PROJECT_SOURCE_DIR}/platform/registry/tests)
  add_dependencies(zdrt_check_tests zdfilters_standin ${ZDRT_PROBE_FILTER_MODULES})
endif()

zandu_fuzz_target(zdrt_format_block_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/format_block_fuzz.cpp
                  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus_format LIBS zandu_zdrt_probe)
