# Stand-ins for the libraries the program loads at run time: DLLs under
# MinGW, shared objects natively. Each variant sits in a directory of its own
# under the file name the program asks for, <build>/tests/standins/<variant>/.
set(TAVO_STANDIN_DIR ${CMAKE_BINARY_DIR}/tests/standins)
add_custom_target(tavo_standins)
function(tavo_standin variant source file_name)
  set(target standin_${variant})
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/${source})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${TAVO_STANDIN_DIR}/${variant}
    RUNTIME_OUTPUT_DIRECTORY ${TAVO_STANDIN_DIR}/${variant}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standin_imports/${variant})
  target_compile_definitions(${target} PRIVATE ${ARGN})
  target_compile_options(${target} PRIVATE ${TAVO_WARNINGS_AS_ERRORS})
  add_dependencies(tavo_standins ${target})
endfunction()
tavo_standin(hardsid hardsid_standin.cpp HARDSID.DLL)
tavo_standin(hardsid_no_write hardsid_standin.cpp HARDSID.DLL STANDIN_LACKS_WriteToHardSID)
tavo_standin(hardsid_no_debug hardsid_standin.cpp HARDSID.DLL STANDIN_LACKS_SetDebug)
tavo_standin(opencbm opencbm_standin.cpp opencbm.dll)
tavo_standin(opencbm_no_reset opencbm_standin.cpp opencbm.dll STANDIN_LACKS_cbm_reset)
tavo_standin(wpcap wpcap_standin.cpp wpcap.dll)
tavo_standin(wpcap_no_datalink wpcap_standin.cpp wpcap.dll STANDIN_LACKS_pcap_datalink)
tavo_standin(codec codec_standin.cpp codec.dll)
tavo_standin(codec_no_swr_free codec_standin.cpp codec.dll STANDIN_LACKS_swr_free)
