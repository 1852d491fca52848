# The Windows program in its window under Wine, each test on a virtual X
# screen of its own: the screen test ROM's picture at 1x and 2x, the close
# sequence with and without the exit question, host keys typed into the
# emulated keyboard, the speed in the title, the attach message, the tape
# part and the joystick squares in the program's status bar, and the status
# bar's parts.
if(WIN32)
  set(window_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/window.sh)
  set(window_roms ${CMAKE_BINARY_DIR}/tests/roms)
  set(window_keymaps ${CMAKE_SOURCE_DIR}/data/C64)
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

  # Expected codes are the C64's own matrix positions (row x 8 + column,
  # row = CIA1 port A line) of the key each PC key stands for:
  #   INST/DEL 0, RETURN 1, CRSR right 2, F1 4, CRSR down 7, A 10,
  #   left SHIFT 15, 7 24, B 28, + 40, - 43, : 45, @ 46, pound 48, * 49,
  #   ; 50, CLR/HOME 51, right SHIFT 52, = 53, up arrow 54, / 55, 1 56,
  #   left arrow 57, CTRL 58, SPACE 60, C= 61, RUN/STOP 63; RESTORE (the
  #   NMI, no matrix position) shows as 64.
  # Shifted C64 keys add the right SHIFT, seen in the same scan (a later row).
  # The keypad's keys share their scan codes with the extended keys: Home,
  # Up and Enter have codes of their own, and the symbolic map has none for
  # Numpad 7, 8 and Enter (Wine sends a right Ctrl as a left one first, so
  # that pair cannot be told apart here). Keys both maps share, and the
  # symbolic map's own.
  add_test(NAME system_window_keys_symbolic
    COMMAND ${window_sh} keys $<TARGET_FILE:tavo> ${window_roms} 0 ${window_keymaps}/win_sym.tkm
      a=10 b=28 1=56 Return=1 space=60 BackSpace=0 Escape=63 Tab=58
      Down=7 Right=2 Up=7,52 Left=2,52 F1=4 F2=4,52 shift+a=15,10
      Control_L=61 Home=51 KP_Home= Up=7,52 KP_Up= Return=1 KP_Enter= Delete=0 KP_Divide=55
      minus=43 equal=53 bracketleft=45,52 semicolon=50 apostrophe=24,52 End=46 grave=57
      Insert=0,52 Next=54 Prior=64 F12=64)
  # The same PC keys where the positional map moves them.
  add_test(NAME system_window_keys_positional
    COMMAND ${window_sh} keys $<TARGET_FILE:tavo> ${window_roms} 1 ${window_keymaps}/win_pos.tkm
      a=10 Return=1 Up=7,52
      minus=40 equal=43 bracketleft=46 bracketright=49 semicolon=45 apostrophe=50
      backslash=53 End=48)
  add_test(NAME system_window_title_speed
    COMMAND ${window_sh} title $<TARGET_FILE:tavo> ${window_roms} "")
  add_test(NAME system_window_title_warp
    COMMAND ${window_sh} title $<TARGET_FILE:tavo> ${window_roms} " (warp)" -warp)
  add_test(NAME system_window_attach_message
    COMMAND ${window_sh} attach-message $<TARGET_FILE:tavo> ${window_roms})
  add_test(NAME system_window_tape_part
    COMMAND ${window_sh} tape-part $<TARGET_FILE:tavo> ${window_roms})
  # Port 1 on the numeric keypad: the squares of the bar light where the
  # held keys point (Numpad 5 pulls down like Numpad 2).
  add_test(NAME system_window_joystick_squares
    COMMAND ${window_sh} joystick $<TARGET_FILE:tavo> ${window_roms})
  # The status bar test program needs a display of its own; run plainly
  # under Wine without one, it skips its cases.
  add_test(NAME system_window_sound_steady
    COMMAND ${window_sh} sound-steady $<TARGET_FILE:tavo> ${window_roms})
  add_test(NAME system_window_startup_error
    COMMAND ${window_sh} startup-error $<TARGET_FILE:tavo> ${window_roms})
  add_test(NAME system_window_statusbar
    COMMAND ${window_sh} gtest $<TARGET_FILE:win32_statusbar_test> ${window_roms})
  # Each runs in a Wine prefix and on an X screen of its own, so they can run
  # side by side.
  set_tests_properties(system_window_picture_1x system_window_picture_2x
    system_window_close_asks system_window_close_without_question
    system_window_keys_symbolic system_window_keys_positional
    system_window_title_speed system_window_title_warp system_window_attach_message
    system_window_tape_part
    system_window_joystick_squares system_window_statusbar system_window_startup_error
    system_window_sound_steady
    PROPERTIES TIMEOUT 90 PROCESSORS 2)
endif()
