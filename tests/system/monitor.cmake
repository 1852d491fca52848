# The monitor window of the Windows program under Wine: its test program on
# a virtual screen (run plainly under Wine without one, it skips its cases),
# and the monitor used as a user would, on a virtual X screen of its own.
if(WIN32)
  add_test(NAME system_monitor_windows
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh gtest $<TARGET_FILE:win32_monwin_test>
      ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_monitor_windows PROPERTIES TIMEOUT 120 PROCESSORS 2)
endif()
if(WIN32)
  add_test(NAME system_monitor_session
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/monitor.sh session $<TARGET_FILE:tavo>
      ${CMAKE_BINARY_DIR}/tests/roms $<TARGET_FILE:dlgctl>)
  set_tests_properties(system_monitor_session PROPERTIES TIMEOUT 150 PROCESSORS 2)
endif()
