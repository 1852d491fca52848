# The Windows program under Wine with the test Ultimax cartridge given by
# -cartcrt (a CRT file assembled in tests/roms, which starts from its own
# reset vector): its screen in its own font, with its sprite, compared pixel
# by pixel with the committed picture.
if(WIN32)
  add_test(NAME system_cartridge_ultimax_picture
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh picture $<TARGET_FILE:tavo>
      ${CMAKE_BINARY_DIR}/tests/roms ${CMAKE_CURRENT_SOURCE_DIR}/system/cartridge_ultimax.png
      -cartcrt Z:${CMAKE_BINARY_DIR}/tests/roms/ultimaxcrt.bin)
  set_tests_properties(system_cartridge_ultimax_picture PROPERTIES TIMEOUT 90 PROCESSORS 2)
endif()

# The IEEE-488 interface cartridge and its test image: ieee488.cmake.
