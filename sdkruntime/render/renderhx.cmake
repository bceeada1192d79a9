# The single-source renderer (ZDRenderer_HX): its own stage on the sources and the edit data,
# linked into the module (included by sdkruntime/CMakeLists.txt).
add_library(zandu_zdrt_renderhx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ZDRenderer_HX.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZDRenderer_HXEdit.cpp
)
target_include_directories(zandu_zdrt_renderhx PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zandu_zdrt_renderhx PUBLIC zandu_zdrt_sources zandu_editmedia)
target_link_libraries(ZDRuntime PRIVATE zandu_zdrt_renderhx)
