# Codec adapters: video, audio, PVA, MPEG video, transport and VC-1.
list(APPEND MPGDMX_PARSE_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/DVideoStreams.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/DAudioStreams.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/DTransportStream.cpp)
