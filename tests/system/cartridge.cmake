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

# The IEEE-488 interface cartridge with tests/roms/ieee488cart.s, started by
# the test KERNAL: its border turns green when $8000 showed the ROM before
# its routine in RAM cleared port C bit 3 and the RAM after, red otherwise.
# The whole screen, border and all, is compared with the committed picture.
if(WIN32)
  add_test(NAME system_cartridge_ieee488_picture
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh picture $<TARGET_FILE:tavo>
      ${CMAKE_BINARY_DIR}/tests/roms ${CMAKE_CURRENT_SOURCE_DIR}/system/cartridge_ieee488.png
      -kernal Z:${CMAKE_BINARY_DIR}/tests/roms/kernal.bin
      -cartieee488 Z:${CMAKE_BINARY_DIR}/tests/roms/ieee488cart.bin)
  set_tests_properties(system_cartridge_ieee488_picture PROPERTIES TIMEOUT 90 PROCESSORS 2)
endif()
