# The Windows program in its window under Wine, each test on a virtual X
# screen of its own: the screen test ROM's picture at 1x and 2x, and the
# close sequence with and without the exit question.
if(WIN32)
  set(window_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh)
  set(window_roms ${CMAKE_BINARY_DIR}/tests/roms)
  add_test(NAME system_window_picture_1x
    COMMAND ${window_sh} picture $<TARGET_FILE:tavo> ${window_roms}
      ${CMAKE_CURRENT_SOURCE_DIR}/system/window_1x.png)
  add_test(NAME system_window_picture_2x
    COMMAND ${window_sh} picture $<TARGET_FILE:tavo> ${window_roms}
      ${CMAKE_CURRENT_SOURCE_DIR}/system/window_2x.png -VICIIdsize)
  add_test(NAME system_window_close_asks
    COMMAND ${window_sh} close-confirm $<TARGET_FILE:tavo> ${window_roms})
  add_test(NAME system_window_close_without_question
    COMMAND ${window_sh} close-noconfirm $<TARGET_FILE:tavo> ${window_roms})
  set_tests_properties(system_window_picture_1x system_window_picture_2x
    system_window_close_asks system_window_close_without_question
    PROPERTIES TIMEOUT 90 RUN_SERIAL TRUE)
endif()
