# Tape images attached with "-1": under Wine a T64 entry loaded through the
# KERNAL tape traps into screen memory, read back from a screenshot;
# natively a TAP image attached in console mode.
set(tape_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/tape.sh)
set(tape_roms ${CMAKE_BINARY_DIR}/tests/roms)
if(WIN32)
  add_test(NAME system_tape_t64_loads_through_the_traps
    COMMAND ${tape_sh} t64-window $<TARGET_FILE:tavo> ${tape_roms})
  # In a Wine prefix and on an X screen of its own, beside the window tests.
  set_tests_properties(system_tape_t64_loads_through_the_traps
    PROPERTIES TIMEOUT 90 PROCESSORS 2)
else()
  add_test(NAME system_tape_tap_attached_in_console_mode
    COMMAND ${tape_sh} tap-console $<TARGET_FILE:tavo> ${tape_roms})
endif()
