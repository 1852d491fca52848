# LOAD over the IEEE-488 bus under Wine: the interface cartridge's test
# image, an 8050 on unit 8 running the test DOS's 8050 build, and a D80
# with the file (tests/system/ieee488.sh). The screen with its green border
# is compared with the committed picture; unit 8's LED must be lit.
if(WIN32)
  add_test(NAME system_ieee488_load_from_an_8050
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/ieee488.sh $<TARGET_FILE:tavo>
      ${CMAKE_BINARY_DIR}/tests/roms ${CMAKE_CURRENT_SOURCE_DIR}/system/cartridge_ieee488.png)
  set_tests_properties(system_ieee488_load_from_an_8050 PROPERTIES TIMEOUT 120 PROCESSORS 2)
endif()
