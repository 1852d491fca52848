# Libraries the emulator links. Windows system libraries come with MinGW-w64.
find_package(ZLIB REQUIRED)
target_link_libraries(tavo_lib PUBLIC ZLIB::ZLIB)
if(WIN32)
  target_link_libraries(tavo_lib PUBLIC psapi)
endif()
