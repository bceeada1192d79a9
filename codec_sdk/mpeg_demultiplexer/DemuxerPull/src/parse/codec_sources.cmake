# Codec adapters: video, audio, PVA, MPEG video, transport and VC-1.
list(APPEND MPGDMX_PARSE_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/DVideoStreams.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/DAudioStreams.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/DTransportStream.cpp)

# The codec adapters' tests (ffmpeg-made and hand-made streams through the adapters into a
# recording dispatcher).
set(MPGDMX_PARSE_CODEC_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/../../tests)
if(ZANDU_BUILD_TESTS)
  zandu_test(mpgdmx_parse_codec_tests
             SOURCES ${MPGDMX_PARSE_CODEC_TESTS}/parse_codec_raw_test.cpp
                     ${MPGDMX_PARSE_CODEC_TESTS}/parse_codec_container_test.cpp
                     ${MPGDMX_PARSE_CODEC_TESTS}/parse_codec_handmade_test.cpp
                     ${MPGDMX_PARSE_CODEC_TESTS}/parse_codec_timing_test.cpp
             LIBS zandu_mpgdmx_parse zandu_graph zandu_spl_testing zandu_testsupport)
  target_include_directories(mpgdmx_parse_codec_tests PRIVATE ${MPGDMX_PARSE_CODEC_TESTS}
                                                          ${PROJECT_SOURCE_DIR}/codec_sdk/streamlibrary/ps/tests
                                                          ${PROJECT_SOURCE_DIR}/codec_sdk/streamlibrary/ts/tests)
endif()

# Arbitrary bytes through detection and the data path into the codec adapters.
if(ZANDU_BUILD_TESTS OR ZANDU_FUZZ)
  zandu_fuzz_target(mpgdmx_parse_codec_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/../../fuzz/parse_codec_fuzz.cpp
                    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/../../fuzz/corpus/parse_codec
                    LIBS zandu_mpgdmx_parse zandu_graph zandu_spl_testing zandu_testsupport GTest::gtest)
  if(TARGET mpgdmx_parse_codec_fuzz)
    target_include_directories(mpgdmx_parse_codec_fuzz PRIVATE ${MPGDMX_PARSE_CODEC_TESTS})
  endif()
endif()
