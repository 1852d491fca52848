# Test ROMs: every tests/roms/*.s is assembled with xa65 into
# <build>/tests/roms/<name>.bin before the tests build; shared.inc holds what
# they have in common. A source may include another (dos8050.s builds
# dos4040.s), so each image depends on all of them.
find_program(TAVO_XA xa REQUIRED)
file(GLOB TAVO_TEST_ROM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.s)
set(TAVO_TEST_ROMS "")
foreach(src IN LISTS TAVO_TEST_ROM_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/tests/roms/${name}.bin)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/roms
    COMMAND ${TAVO_XA} -I ${CMAKE_CURRENT_LIST_DIR} -o ${out} ${src}
    DEPENDS ${TAVO_TEST_ROM_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/shared.inc VERBATIM)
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
