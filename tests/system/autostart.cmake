# Autostart as a user starts it: "-autostart <disk image>:hello" with the
# test KERNAL that prints READY., types what it is given and loads through
# the serial traps (autostart.sh). Under Wine the started program's colours
# show in the window.
set(autostart_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/autostart.sh)
if(WIN32)
  add_test(NAME system_autostart_runs_a_disk_program
    COMMAND ${autostart_sh} wine $<TARGET_FILE:tavo> ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_autostart_runs_a_disk_program PROPERTIES TIMEOUT 120 PROCESSORS 2)
else()
  add_test(NAME system_autostart_runs_a_disk_program
    COMMAND ${autostart_sh} native $<TARGET_FILE:tavo> ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_autostart_runs_a_disk_program PROPERTIES TIMEOUT 120)
endif()
