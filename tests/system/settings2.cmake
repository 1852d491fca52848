# The sound, joystick, key-set and custom speed dialogs under Wine as a
# user meets them (settings2.sh), and the device settings dialog test
# program, which drives every one of those dialogs in windows of its own.
if(WIN32)
  set(settings2_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/settings2.sh)
  foreach(mode sound driver joystick keyset speed)
    add_test(NAME system_settings2_${mode}
      COMMAND ${settings2_sh} ${mode} $<TARGET_FILE:tavo> ${CMAKE_BINARY_DIR}/tests/roms
        $<TARGET_FILE:dlgctl>)
    set_tests_properties(system_settings2_${mode} PROPERTIES TIMEOUT 150 PROCESSORS 2)
  endforeach()
  add_test(NAME system_settings2_units
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh gtest $<TARGET_FILE:win32_devicedlg_test>
      ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_settings2_units PROPERTIES TIMEOUT 150 PROCESSORS 2)
endif()
