# Dispatcher, data parser, stream detection, container and carrier adapters.
list(APPEND MPGDMX_PARSE_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/DataDispatcher.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/DataParser.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/DCommonStreamDetector.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/DCarriers.cpp)
