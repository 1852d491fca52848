# Full screen of the Windows program under Wine, each test on a virtual X
# screen of its own: entering and leaving at the screen's size, the exit
# question shown in full screen, and a mode the screen refuses.
if(WIN32)
  set(fullscreen_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/fullscreen.sh)
  set(fullscreen_roms ${CMAKE_BINARY_DIR}/tests/roms)
  foreach(mode toggle box refused)
    add_test(NAME system_fullscreen_${mode}
      COMMAND ${fullscreen_sh} ${mode} $<TARGET_FILE:tavo> ${fullscreen_roms}
        ${CMAKE_CURRENT_BINARY_DIR}/system/wineprefix-fullscreen)
    set_tests_properties(system_fullscreen_${mode} PROPERTIES TIMEOUT 120 PROCESSORS 2)
  endforeach()
endif()
# The full-screen test program needs a display of its own; run plainly under
# Wine without one, it skips its cases.
if(WIN32)
  add_test(NAME system_fullscreen_unit
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh gtest $<TARGET_FILE:win32_fullscreen_test>
      ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_fullscreen_unit PROPERTIES TIMEOUT 320 PROCESSORS 2)
endif()
