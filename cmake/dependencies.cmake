# Libraries the emulator links. Windows system libraries come with MinGW-w64.
find_package(ZLIB REQUIRED)
target_link_libraries(tavo_lib PUBLIC ZLIB::ZLIB)
if(WIN32)
  target_link_libraries(tavo_lib PUBLIC psapi dinput dxguid winmm)
  # Winsock 1.1, for the RS232 devices over TCP.
  target_link_libraries(tavo_lib PUBLIC wsock32)
else()
  # dlopen for the libraries loaded at run time.
  target_link_libraries(tavo_lib PUBLIC ${CMAKE_DL_LIBS})
  # Packet capture for the ethernet cartridge (Debian's libpcap-dev).
  find_library(TAVO_PCAP pcap REQUIRED)
  target_link_libraries(tavo_lib PUBLIC ${TAVO_PCAP})
endif()
# PNG screenshots. No MinGW libpng exists as a Debian package:
# scripts/build-mingw-libpng.sh builds a static one into build/mingw-deps.
if(WIN32)
  find_library(TAVO_MINGW_PNG NAMES png16 png
    PATHS ${CMAKE_SOURCE_DIR}/build/mingw-deps/lib
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  # An imported target, so zlib is linked after libpng.
  add_library(tavo_mingw_png STATIC IMPORTED)
  set_target_properties(tavo_mingw_png PROPERTIES
    IMPORTED_LOCATION ${TAVO_MINGW_PNG}
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/build/mingw-deps/include
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  target_link_libraries(tavo_lib PUBLIC tavo_mingw_png)
else()
  find_package(PNG REQUIRED)
  target_link_libraries(tavo_lib PUBLIC PNG::PNG)
endif()
# Media recording loads the codec libraries at run time and only compiles
# against their headers: Debian's -dev packages natively, the MinGW build of
# scripts/build-mingw-ffmpeg.sh in build/mingw-deps for Windows, whose DLLs
# go beside the program and the test programs.
if(WIN32)
  find_path(TAVO_CODEC_INCLUDE libavcodec/avcodec.h
    PATHS ${CMAKE_SOURCE_DIR}/build/mingw-deps/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(GLOB TAVO_CODEC_DLLS ${CMAKE_SOURCE_DIR}/build/mingw-deps/bin/*.dll)
  foreach(dll IN LISTS TAVO_CODEC_DLLS)
    get_filename_component(dll_name ${dll} NAME)
    configure_file(${dll} ${CMAKE_BINARY_DIR}/${dll_name} COPYONLY)
    configure_file(${dll} ${CMAKE_BINARY_DIR}/tests/${dll_name} COPYONLY)
  endforeach()
else()
  find_path(TAVO_CODEC_INCLUDE libavcodec/avcodec.h REQUIRED)
endif()
target_include_directories(tavo_lib PUBLIC ${TAVO_CODEC_INCLUDE})
