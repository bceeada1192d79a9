# The core's make and timeline queries, over ZDRuntime.so and the stand-ins registered into a
# test registry folder.
zandu_test(zdrt_core_make_tests
           SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/make_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/query_test.cpp
           LIBS zandu_zdrt_core zandu_styles_standin_control zandu_engine_standin_control zandu_analysers_standin_control
                zandu_timeline_standin_model zandu_outside_recording)
target_compile_definitions(zdrt_core_make_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
add_dependencies(zdrt_core_make_tests ZDRuntime ORBCore_standin zdstyles_standin zdtimeline_standin zdengine_standin
                 zdanalysers_standin zdplayer_standin)
