# Libraries the emulator links. Windows system libraries come with MinGW-w64.
find_package(ZLIB REQUIRED)
target_link_libraries(tavo_lib PUBLIC ZLIB::ZLIB)
if(WIN32)
  target_link_libraries(tavo_lib PUBLIC psapi)
endif()
# PNG screenshots. No MinGW libpng exists as a Debian package:
# scripts/build-mingw-libpng.sh builds a static one into build/mingw-deps.
if(WIN32)
  find_library(TAVO_MINGW_PNG NAMES png16 png
    PATHS ${CMAKE_SOURCE_DIR}/build/mingw-deps/lib
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  target_include_directories(tavo_lib PUBLIC ${CMAKE_SOURCE_DIR}/build/mingw-deps/include)
  target_link_libraries(tavo_lib PUBLIC ${TAVO_MINGW_PNG} ZLIB::ZLIB)
else()
  find_package(PNG REQUIRED)
  target_link_libraries(tavo_lib PUBLIC PNG::PNG)
endif()
