# The core object's own tests: the object, Init and Reset, errors, events, settings and the
# dispatch interface, over ZDRuntime.so and the stand-ins registered into a test registry folder.
zandu_test(zdrt_core_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_test.cpp
           LIBS zandu_zdrt_core zandu_styles_standin_control)
target_compile_definitions(zdrt_core_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
add_dependencies(zdrt_core_tests ZDRuntime zdstyles_standin ORBCore_standin)
