# The core's sources, styles, analysis control and factory, its tweaks and its audio extension,
# over ZDRuntime.so and the stand-ins registered into a test registry folder.
zandu_test(zdrt_core_analysis_tests
           SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/sources_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/tweak_audioext_test.cpp
           LIBS zandu_zdrt_core zandu_styles_standin_control zandu_analysers_standin_control
                zandu_player_standin_control zandu_engine_standin_control zandu_timeline_standin_model
                zandu_outside_recording)
target_compile_definitions(zdrt_core_analysis_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
add_dependencies(zdrt_core_analysis_tests ZDRuntime zdstyles_standin zdtimeline_standin zdengine_standin
                 zdanalysers_standin zdplayer_standin ORBCore_standin)
