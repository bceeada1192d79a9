# The core object's own tests: the object, Init and Reset, errors, settings, the dispatch
# interface and the three polls under seeded starts, stops and releases (the writer stand-in
# among those), through ZDRuntime.so and the stand-ins registered into a test registry folder.
if(NOT TARGET zdwriter_standin)
  add_subdirectory(${CMAKE_SOURCE_DIR}/platform/outside/writer ${CMAKE_BINARY_DIR}/platform/outside/writer)
endif()
zandu_test(zdrt_core_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/settings_dual_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/threads_test.cpp
  LIBS zandu_zdrt_core zandu_styles_standin_control zandu_engine_standin_control zandu_analysers_standin_control
       zandu_writer_standin_control zandu_timeline_standin_model zandu_outside_recording)
target_compile_definitions(zdrt_core_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
add_dependencies(zdrt_core_tests ZDRuntime ORBCore_standin zdstyles_standin zdtimeline_standin zdengine_standin
                 zdanalysers_standin zdplayer_standin zdwriter_standin)
# A host that loads the module by a relative name and then leaves that working folder.
add_executable(zdrt_relative_host ${CMAKE_CURRENT_SOURCE_DIR}/tests/relative_host.cpp)
# Only the headers a host is given, as an installed host has them.
target_include_directories(zdrt_relative_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../module ${CMAKE_CURRENT_SOURCE_DIR}/../env
                           ${PROJECT_SOURCE_DIR}/platform/com/include ${PROJECT_SOURCE_DIR}/platform/win32/include)
target_link_libraries(zdrt_relative_host PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(zdrt_core_tests zdrt_relative_host)
