# Render to a file and to a window, over ZDRuntime.so and the stand-ins (the writer's among
# them) registered into a test registry folder.
if(NOT TARGET zdwriter_standin)
  add_subdirectory(${CMAKE_SOURCE_DIR}/platform/outside/writer ${CMAKE_BINARY_DIR}/platform/outside/writer)
endif()
zandu_test(zdrt_core_render_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/render_test.cpp
           LIBS zandu_zdrt_core zandu_styles_standin_control zandu_writer_standin_control
                zandu_player_standin_control zandu_timeline_standin_model zandu_engine_standin_control
                zandu_analysers_standin_control zandu_outside_recording ${CMAKE_DL_LIBS})
target_compile_definitions(zdrt_core_render_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
add_dependencies(zdrt_core_render_tests ZDRuntime zdstyles_standin zdtimeline_standin zdengine_standin
                 zdanalysers_standin zdplayer_standin zdwriter_standin ORBCore_standin)
