# The picture and video sources (included by CMakeLists.txt): the target rectangle sets, the
# user descriptor files, the picture source, the video source with its edit ranges and preview.
target_sources(zandu_zdrt_sources PRIVATE
  TargetRectSets.cpp
  UserDescriptorFile.cpp
  VideoUserFile.cpp
)

if(ZANDU_BUILD_TESTS)
  zandu_test(zdrt_sources_sb_tests
    SOURCES tests/rect_sets_test.cpp tests/edit_file_test.cpp
    LIBS zandu_zdrt_sources)
endif()
