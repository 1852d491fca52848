# A LOAD through a true 1541 over the serial lines in the Windows program's
# window: green border and lit LED in the screenshot (iecload.sh).
if(WIN32)
  add_test(NAME system_iecload_loads_through_a_true_drive
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/iecload.sh $<TARGET_FILE:tavo>
      ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_iecload_loads_through_a_true_drive PROPERTIES TIMEOUT 200 PROCESSORS 2)
endif()
