# Test ROMs: every tests/roms/*.s is assembled with xa65 into
# <build>/tests/roms/<name>.bin before the tests build; the .inc files hold
# what they share.
find_program(TAVO_XA xa REQUIRED)
file(GLOB TAVO_TEST_ROM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.s)
file(GLOB TAVO_TEST_ROM_INCLUDES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.inc)
set(TAVO_TEST_ROMS "")
foreach(src IN LISTS TAVO_TEST_ROM_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/tests/roms/${name}.bin)
  # A source that includes another (one build of a shared DOS) is assembled
  # again when that one changes; a changed source reads its includes anew.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  file(STRINGS ${src} includes REGEX "^#include \"[^\"]+\"")
  set(included "")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" file "${line}")
    list(APPEND included ${CMAKE_CURRENT_LIST_DIR}/${file})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/roms
    COMMAND ${TAVO_XA} -I ${CMAKE_CURRENT_LIST_DIR} -o ${out} ${src}
    DEPENDS ${src} ${TAVO_TEST_ROM_INCLUDES} ${included} VERBATIM)
  list(APPEND TAVO_TEST_ROMS ${out})
endforeach()
# The test printer character ROM also under the name the MPS-803 driver
# loads, so that the program started with this folder on its search path
# finds it.
set(TAVO_TEST_PRINTER_ROM ${CMAKE_BINARY_DIR}/tests/roms/mps803)
add_custom_command(OUTPUT ${TAVO_TEST_PRINTER_ROM}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/tests/roms/mps803charset.bin
    ${TAVO_TEST_PRINTER_ROM}
  DEPENDS ${CMAKE_BINARY_DIR}/tests/roms/mps803charset.bin VERBATIM)
list(APPEND TAVO_TEST_ROMS ${TAVO_TEST_PRINTER_ROM})
# The same for the NL-10 driver's ROM.
set(TAVO_TEST_NL10_ROM ${CMAKE_BINARY_DIR}/tests/roms/nl10-cbm)
add_custom_command(OUTPUT ${TAVO_TEST_NL10_ROM}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/tests/roms/nl10rom.bin ${TAVO_TEST_NL10_ROM}
  DEPENDS ${CMAKE_BINARY_DIR}/tests/roms/nl10rom.bin VERBATIM)
list(APPEND TAVO_TEST_ROMS ${TAVO_TEST_NL10_ROM})
add_custom_target(tavo_test_roms ALL DEPENDS ${TAVO_TEST_ROMS})
