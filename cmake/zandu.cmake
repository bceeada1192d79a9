# Helpers shared by every module's CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(ZANDU_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# zandu_deliverable(<short> SOURCES ... [LIBS ...])
# Builds the shared library zandu<short>.so (no "lib" prefix) into build/bin/.
# The target is named zandu<short>.
# The deliverable carries the toolkit's version (zandu<short>.so is the link name of
# zandu<short>.so.<version>). `cmake --install` puts it into lib/, the headers of INCLUDES into
# include/zandu/, a pkg-config file into lib/pkgconfig/ and a CMake package (target
# zandu::zandu<short>) into lib/cmake/zandu<short>/.
function(zandu_deliverable short)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(t zandu${short})
  add_library(${t} SHARED ${A_SOURCES})
  set_target_properties(${t} PROPERTIES PREFIX "" OUTPUT_NAME ${t}
                        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_link_libraries(${t} PRIVATE ${A_LIBS})
  foreach(dir IN LISTS A_INCLUDES)
    target_include_directories(${t} PUBLIC $<BUILD_INTERFACE:${dir}>)
  endforeach()
  target_include_directories(${t} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zandu>)
  # Resolve every symbol at link time: a missing function is a build error, not a load error.
  if(NOT ZANDU_SANITIZE AND NOT ZANDU_TSAN)
    target_link_options(${t} PRIVATE -Wl,--no-undefined)
  endif()
  zandu_install_deliverable(${short} HEADER_DIRS ${A_INCLUDES})
endfunction()

# zandu_install_deliverable(<short> [TARGET <target>] [HEADER_DIRS ...])
# Install rules of a deliverable (called by zandu_deliverable); the headers every deliverable
# includes (bufstream.h, resource_lookup.h, win32/types.h) are installed once, at the top.
# TARGET names a deliverable that is not called zandu<short> (the runtime, ZDRuntime).
function(zandu_install_deliverable short)
  cmake_parse_arguments(A "" "TARGET" "HEADER_DIRS" ${ARGN})
  set(t zandu${short})
  if(A_TARGET)
    set(t ${A_TARGET})
  endif()
  install(TARGETS ${t} EXPORT ${t}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(dir IN LISTS A_HEADER_DIRS)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zandu FILES_MATCHING PATTERN "*.h")
  endforeach()
  install(EXPORT ${t}Targets NAMESPACE zandu:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${t})
  set(ZANDU_PACKAGE ${t})
  file(RELATIVE_PATH ZANDU_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
  string(REGEX REPLACE "/$" "" ZANDU_PC_TO_PREFIX "${ZANDU_PC_TO_PREFIX}")
  configure_file(${ZANDU_CMAKE_DIR}/zandu-package-config.cmake.in
                 ${CMAKE_BINARY_DIR}/packaging/${t}Config.cmake @ONLY)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/${t}ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${t}Config.cmake ${CMAKE_BINARY_DIR}/packaging/${t}ConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${t})
  configure_file(${ZANDU_CMAKE_DIR}/zandu.pc.in ${CMAKE_BINARY_DIR}/packaging/${t}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${t}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# zandu_test_pch()
# With ZANDU_TEST_PCH, one precompiled header of GoogleTest and the standard headers most test
# sources include, which every test program reuses: each test source parsed them afresh, about
# a second and a half of its compile in the sanitizer trees. Its own program is never built;
# its compile options are the test programs' (the header is used only where they match, and a
# source falls back to the plain headers where they do not).
function(zandu_test_pch)
  if(NOT ZANDU_TEST_PCH OR NOT ZANDU_BUILD_TESTS)
    return()
  endif()
  add_executable(zandu_test_pch EXCLUDE_FROM_ALL ${ZANDU_CMAKE_DIR}/test_pch_main.cpp)
  target_link_libraries(zandu_test_pch PRIVATE GTest::gtest Threads::Threads)
  target_precompile_headers(zandu_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstring> <functional> <map> <memory>
    <random> <string> <thread> <vector>)
  if(ZANDU_TEST_COMPILE_OPTIONS)
    target_compile_options(zandu_test_pch PRIVATE ${ZANDU_TEST_COMPILE_OPTIONS})
  endif()
endfunction()

# zandu_test(<name> SOURCES ... [LIBS ...])
# A GoogleTest program registered with CTest through test discovery.
# With ZANDU_BUILD_TESTS off the program is still defined (so modules may configure it further)
# but left out of the default build and not registered.
function(zandu_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(ZANDU_BUILD_TESTS)
    add_executable(${name} ${A_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} zandu_testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  # The test command compiles the test programs' own sources with lighter optimisation than the
  # libraries they test (ZANDU_TEST_COMPILE_OPTIONS): their assertion-heavy code is where the
  # sanitizer trees' compile time goes, while the time their runs take is the libraries'.
  if(ZANDU_TEST_COMPILE_OPTIONS)
    target_compile_options(${name} PRIVATE ${ZANDU_TEST_COMPILE_OPTIONS})
  endif()
  if(TARGET zandu_test_pch)
    target_precompile_headers(${name} REUSE_FROM zandu_test_pch)
  endif()
  if(ZANDU_BUILD_TESTS)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${ZANDU_BIN_DIR} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "ZANDU_BIN_DIR=${ZANDU_BIN_DIR}")
  endif()
endfunction()

# zandu_benchmark(<name> [PLAIN] SOURCES ... [LIBS ...])
# A benchmark program (not a test), built into build/bin/ as bench_<name> so that
# tools/bench.sh finds and runs it; each figure it measures beside a peer it prints through
# zandu_test::bench_figure (zandu_test/bench.h), which bench.sh gathers into its table. Without PLAIN it links Google Benchmark and is built only
# when that library is installed; a PLAIN program has its own main (e.g. a side-by-side run
# against a peer program that prints speeds and quality figures).
function(zandu_benchmark name)
  cmake_parse_arguments(A "PLAIN" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZANDU_BUILD_BENCHMARKS)
    return()
  endif()
  if(NOT A_PLAIN AND NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  string(REGEX REPLACE "^bench_" "" base ${name})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME bench_${base})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  if(NOT A_PLAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
  if(TARGET zandu_testsupport)
    target_link_libraries(${name} PRIVATE zandu_testsupport)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/src/bench_ffmpeg_threads.cpp)
  endif()
endfunction()

# zandu_bench_image_peers(<target>)
# Links a benchmark to the image converters it times beside the toolkit's (swscale and libyuv,
# BENCH_PACKAGES of tools/deps.sh), each where it is found, defining ZANDU_BENCH_SWSCALE=1 and
# ZANDU_BENCH_LIBYUV=1 for those that are; the build never needs them.
function(zandu_bench_image_peers target)
  if(NOT TARGET ${target})
    return()
  endif()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(ZANDU_BENCH_SWSCALE QUIET IMPORTED_TARGET libswscale libavutil)
  endif()
  if(ZANDU_BENCH_SWSCALE_FOUND)
    target_link_libraries(${target} PRIVATE PkgConfig::ZANDU_BENCH_SWSCALE)
    target_compile_definitions(${target} PRIVATE ZANDU_BENCH_SWSCALE=1)
  endif()
  find_path(ZANDU_BENCH_LIBYUV_INCLUDE libyuv.h)
  find_library(ZANDU_BENCH_LIBYUV_LIBRARY yuv)
  if(ZANDU_BENCH_LIBYUV_INCLUDE AND ZANDU_BENCH_LIBYUV_LIBRARY)
    target_include_directories(${target} PRIVATE ${ZANDU_BENCH_LIBYUV_INCLUDE})
    target_link_libraries(${target} PRIVATE ${ZANDU_BENCH_LIBYUV_LIBRARY})
    target_compile_definitions(${target} PRIVATE ZANDU_BENCH_LIBYUV=1)
  endif()
endfunction()

# zandu_fuzz_target(<name> SOURCES ... CORPUS <dir> [LIBS ...])
# The sources define LLVMFuzzerTestOneInput. With ZANDU_FUZZ (clang) this builds a libFuzzer
# binary; otherwise a replay program that runs every file of the corpus and is registered as
# a test, so the ordinary build exercises the committed corpus.
function(zandu_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ZANDU_FUZZ)
    add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/testsupport/src/fuzz_init.cpp
                           ${PROJECT_SOURCE_DIR}/testsupport/src/fuzz_scratch.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/include)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${A_LIBS} zandu_win32)
    # tools/test.sh runs every listed target for a bounded time over a copy of its corpus.
    set_property(GLOBAL APPEND PROPERTY ZANDU_FUZZ_TARGETS "${name}|${A_CORPUS}")
  elseif(ZANDU_BUILD_TESTS)
    add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/testsupport/src/fuzz_replay.cpp
                           ${PROJECT_SOURCE_DIR}/testsupport/src/fuzz_scratch.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/include)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    # A replay program is a test program: its harness compiles as their sources do.
    if(ZANDU_TEST_COMPILE_OPTIONS)
      target_compile_options(${name} PRIVATE ${ZANDU_TEST_COMPILE_OPTIONS})
    endif()
    add_test(NAME ${name}_replay COMMAND ${name} ${A_CORPUS})
  endif()
endfunction()

find_package(Threads REQUIRED)
