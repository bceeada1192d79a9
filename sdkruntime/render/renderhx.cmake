# The single-source renderer (ZDRenderer_HX): its own stage on the sources and the edit data,
# linked into the module (included by sdkruntime/CMakeLists.txt).
add_library(zandu_zdrt_renderhx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ZDRenderer_HX.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZDRenderer_HXEdit.cpp
)
target_include_directories(zandu_zdrt_renderhx PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zandu_zdrt_renderhx PUBLIC zandu_zdrt_sources zandu_editmedia)
target_link_libraries(ZDRuntime PRIVATE zandu_zdrt_renderhx)

if(ZANDU_BUILD_TESTS)
  # The renderer over the video source and the preview player stand-in (tests/renderer_hx_fixture.h).
  zandu_test(zdrt_renderhx_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/renderer_hx_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/renderer_hx_edit_test.cpp
    LIBS zandu_zdrt_renderhx zandu_engine_standin_control zandu_analysers_standin_control zandu_player_standin_control
         zandu_outside_recording)
  target_compile_definitions(zdrt_renderhx_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
  add_dependencies(zdrt_renderhx_tests zdengine_standin zdanalysers_standin zdstyles_standin zdplayer_standin ZDRuntime)
endif()
