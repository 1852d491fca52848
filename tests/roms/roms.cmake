# Test ROMs: every tests/roms/*.s is assembled with xa65 into
# <build>/tests/roms/<name>.bin before the tests build; shared.inc holds what
# they have in common.
find_program(TAVO_XA xa REQUIRED)
file(GLOB TAVO_TEST_ROM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.s)
set(TAVO_TEST_ROMS "")
foreach(src IN LISTS TAVO_TEST_ROM_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/tests/roms/${name}.bin)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/roms
    COMMAND ${TAVO_XA} -I ${CMAKE_CURRENT_LIST_DIR} -o ${out} ${src}
    DEPENDS ${src} ${CMAKE_CURRENT_LIST_DIR}/shared.inc VERBATIM)
  list(APPEND TAVO_TEST_ROMS ${out})
endforeach()
add_custom_target(tavo_test_roms ALL DEPENDS ${TAVO_TEST_ROMS})
