# Menu commands and accelerators of the Windows program under Wine: the
# pause command's titles, toggles, the fliplist and saving settings, quick
# snapshots, the picture where a closed menu was, a recorded history played
# back by the option, and the check marks of the menu.
if(WIN32)
  foreach(mode pause settings quicksnap repaint history)
    add_test(NAME system_menus_${mode}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/menus.sh ${mode} $<TARGET_FILE:tavo>
        ${CMAKE_BINARY_DIR}/tests/roms)
    set_tests_properties(system_menus_${mode} PROPERTIES TIMEOUT 120 PROCESSORS 2)
  endforeach()
  # The menu resource test needs a display for its check marks; run plainly
  # under Wine without one, it skips that case.
  add_test(NAME system_menus_marks
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh gtest $<TARGET_FILE:win32_uicmd_test>
      ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_menus_marks PROPERTIES TIMEOUT 120 PROCESSORS 2)
endif()
