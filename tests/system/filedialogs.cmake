# The file dialogs under Wine as a user meets them: Create Image and the
# preview in the disk attach dialog, a double-click that autostarts, a
# snapshot saved and loaded through the dialogs, the media dialog's
# screenshot and the command line options in the text dialog
# (filedialogs.sh).
if(WIN32)
  set(filedialogs_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/filedialogs.sh)
  foreach(mode create autostart snapshot options)
    add_test(NAME system_filedialogs_${mode}
      COMMAND ${filedialogs_sh} ${mode} $<TARGET_FILE:tavo> ${CMAKE_BINARY_DIR}/tests/roms
        $<TARGET_FILE:dlgctl>)
    set_tests_properties(system_filedialogs_${mode} PROPERTIES TIMEOUT 150 PROCESSORS 2)
  endforeach()
  add_test(NAME system_filedialogs_screenshot
    COMMAND ${filedialogs_sh} screenshot $<TARGET_FILE:tavo> ${CMAKE_BINARY_DIR}/tests/roms
      $<TARGET_FILE:dlgctl> ${CMAKE_CURRENT_SOURCE_DIR}/system/window_1x.png)
  set_tests_properties(system_filedialogs_screenshot PROPERTIES TIMEOUT 150 PROCESSORS 2)
  # The dialog test program drives dialogs in windows of its own.
  add_test(NAME system_filedialogs_units
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh gtest $<TARGET_FILE:win32_filedlg_test>
      ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_filedialogs_units PROPERTIES TIMEOUT 150 PROCESSORS 2)
else()
  # The directory font beside the program is the one its script draws.
  add_test(NAME directory_font_is_generated
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/make_dirfont.py --check
      ${CMAKE_SOURCE_DIR}/data/fonts/cbm-directory-charset.fon)
endif()
