# The picture and video sources (included by CMakeLists.txt): the target rectangle sets, the
# user descriptor files, the picture source, the video source with its edit ranges and preview.
target_sources(zandu_zdrt_sources PRIVATE
  TargetRectSets.cpp
  UserDescriptorFile.cpp
  VideoUserFile.cpp
  ZDSource_Image.cpp
  SourceMediaCheck.cpp
  ZDSource_Video.cpp
  ZDSource_VideoRanges.cpp
  ZDSource_VideoPreview.cpp
)

if(ZANDU_BUILD_TESTS)
  zandu_test(zdrt_sources_sb_tests
    SOURCES tests/rect_sets_test.cpp tests/edit_file_test.cpp tests/picture_test.cpp tests/video_test.cpp
            tests/edit_ranges_test.cpp tests/preview_test.cpp tests/video_probe_test.cpp
            tests/picture_analysis_test.cpp
    LIBS zandu_zdrt_sources zandu_engine_standin_control zandu_analysers_standin_control zandu_player_standin_control
         zandu_outside_recording)
  target_compile_definitions(zdrt_sources_sb_tests PRIVATE ZDRT_DOUBLES_DIR="${CMAKE_BINARY_DIR}/doubles")
  add_dependencies(zdrt_sources_sb_tests zdengine_standin zdanalysers_standin zdstyles_standin zdplayer_standin)
  # The clips through the media check: the probing graphs' fixture, filter stand-ins and the
  # toolkit's filter modules.
  if(TARGET zandu_zdrt_probe)
    target_link_libraries(zdrt_sources_sb_tests PRIVATE zandu_filters_standin_control)
    target_include_directories(zdrt_sources_sb_tests PRIVATE ${PROJECT_SOURCE_DIR}/sdkruntime/probe/tests
                               ${PROJECT_SOURCE_DIR}/platform/registry/tests)
    add_dependencies(zdrt_sources_sb_tests zdfilters_standin)
    foreach(t zandumpgdmx zandump4demux zandul2ad zandustdavcvd zandudaac)
      if(TARGET ${t})
        add_dependencies(zdrt_sources_sb_tests ${t})
      endif()
    endforeach()
  endif()
endif()

# The user-file readers on any bytes.
zandu_fuzz_target(zdrt_user_file_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/user_file_fuzz.cpp
                  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus_user_file LIBS zandu_zdrt_sources)
