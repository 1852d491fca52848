# SID-player mode as a user starts it: natively a tune played into a WAV
# file and a file that is no tune; under Wine the Windows program's player
# information lines.
set(player_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/player.sh)
set(player_roms ${CMAKE_BINARY_DIR}/tests/roms)
if(WIN32)
  add_test(NAME system_player_information_lines
    COMMAND ${player_sh} wine $<TARGET_FILE:tavo> ${player_roms})
  # A Wine prefix and an X screen of its own: it runs beside the others.
  set_tests_properties(system_player_information_lines PROPERTIES TIMEOUT 90 PROCESSORS 2)
else()
  add_test(NAME system_player_plays_into_a_wav_file
    COMMAND ${player_sh} play $<TARGET_FILE:tavo> ${player_roms})
  add_test(NAME system_player_refuses_a_file_that_is_no_tune
    COMMAND ${player_sh} not-a-tune $<TARGET_FILE:tavo> ${player_roms})
endif()
