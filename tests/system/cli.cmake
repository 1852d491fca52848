# The program as a user starts it: console start-up and shutdown, the option
# help, a bad option. The Windows program runs under Wine.
set(expect ${CMAKE_CURRENT_SOURCE_DIR}/system/run_expect.sh)
if(WIN32)
  # Log lines go to the debugger output there: read the log file instead.
  set(tavo_cmd -l $<TARGET_FILE_DIR:tavo>/tavo.log -- wine $<TARGET_FILE:tavo>)
else()
  set(tavo_cmd -- $<TARGET_FILE:tavo>)
endif()

# Without ROM files the machine cannot start: start-up fails with exit code
# 1, the failure and where the log is go to standard error, and the program
# still shuts down in order. The codec libraries beside it load.
add_test(NAME system_console_without_roms
  COMMAND ${expect} 1
    -e "Couldn't load kernal ROM `kernal'." -e "Machine initialization failed." -e "Exiting..."
    -e "The log is in " -n "Main CPU: starting" -n "LoadLibrary avcodec"
    ${tavo_cmd} -console -directory /nonexistent)

# With the test ROM set the CPU loop runs, and never returns: the run ends
# with SIGTERM, whose handler leaves through the normal exit path.
set(test_roms -directory ${CMAKE_BINARY_DIR}/tests/roms
  -kernal kernal.bin -basic basic.bin -chargen chargen.bin)
if(WIN32)
  add_test(NAME system_console_boots_test_roms
    COMMAND ${expect} any
      -e "*** TAVO Version" -e "Welcome to TAVO, the free portable C64 Emulator."
      -e "Main CPU: starting at ($FFFC)." -e "Main CPU: RESET."
      -l $<TARGET_FILE_DIR:tavo>/tavo.log
      -- timeout --preserve-status -s TERM 8 wine $<TARGET_FILE:tavo> -console ${test_roms})
else()
  add_test(NAME system_console_boots_test_roms
    COMMAND ${expect} 255
      -e "*** TAVO Version" -e "Welcome to TAVO, the free portable C64 Emulator."
      -e "Main CPU: starting at ($FFFC)." -e "Main CPU: RESET."
      -e "Received signal 15." -e "Exiting..."
      -- timeout --preserve-status -s TERM 3 $<TARGET_FILE:tavo> -console ${test_roms})
endif()
# A KERNAL that jams at its reset vector resets the machine at once, again
# and again: the program still ends at SIGTERM or SIGINT, through the normal
# exit path, and logs the JAM and the reset once and the repeats with a count.
if(NOT WIN32)
  foreach(sig TERM INT)
    if(sig STREQUAL TERM)
      set(number 15)
    else()
      set(number 2)
    endif()
    add_test(NAME system_console_jam_at_reset_ends_at_sig${sig}
      COMMAND ${expect} 255
        -e "Main CPU: JAM at $E000." -e "Main CPU: JAM at $E000 repeated at once after"
        -e "Received signal ${number}." -e "Exiting..."
        -m 2 "Main CPU: RESET."
        -- timeout --preserve-status -k 10 -s ${sig} 3 $<TARGET_FILE:tavo> -console
          -directory ${CMAKE_BINARY_DIR}/tests/roms
          -kernal jamkernal.bin -basic basic.bin -chargen chargen.bin)
  endforeach()
endif()
# The serial test KERNAL's LOAD runs at start-up and the serial traps stay
# installed until the exit: no step of the start-up or the shutdown reports
# an error (the default folders after the ROM folder hold the keymaps) but
# the ones that there is no drive ROM (one line per drive model and one for
# all), after which the program runs on.
set(serial_roms -directory "${CMAKE_BINARY_DIR}/tests/roms\;$$"
  -kernal serialkernal.bin -basic basic.bin -chargen chargen.bin +virtualdev +truedrive)
set(no_drive_rom "No ROM image found at all!  Hardware-level emulation is not available.")
set(no_error_lines -e "${no_drive_rom}" -e "1541 ROM image not found." -m 11 "Error"
  -m 10 "not found." -n "No trap")
if(WIN32)
  add_test(NAME system_console_exit_reports_no_error
    COMMAND ${expect} any -e "Main CPU: RESET." ${no_error_lines}
      -l $<TARGET_FILE_DIR:tavo>/tavo.log
      -- timeout --preserve-status -s TERM 8 wine $<TARGET_FILE:tavo> -console ${serial_roms})
else()
  add_test(NAME system_console_exit_reports_no_error
    COMMAND ${expect} 255 -e "Main CPU: RESET." -e "Exiting..." ${no_error_lines}
      -- timeout --preserve-status -s TERM 3 $<TARGET_FILE:tavo> -console ${serial_roms})
endif()
add_test(NAME system_help_lists_options
  COMMAND ${expect} 0
    -e "Available command-line options:" -e "-logfile <name>" -e "Specify log file name"
    -e "-directory <path>" -e "-8 <name>" -e "Attach <name> as a disk image in drive #8"
    -n "Main CPU: starting"
    ${tavo_cmd} -console -help)
# Without any drive ROM the program says so once and runs on, a drive type
# configured for unit 10 notwithstanding.
if(NOT WIN32)
  add_test(NAME system_console_runs_on_without_drive_roms
    COMMAND ${expect} 255 -e "${no_drive_rom}" -e "Main CPU: RESET." -e "Exiting..."
      -m 1 "No ROM image found"
      -- timeout --preserve-status -s TERM 3 $<TARGET_FILE:tavo> -console ${test_roms}
        -drive10type 1541)
endif()
if(WIN32)
  add_test(NAME system_unknown_option
    COMMAND ${expect} 1 -e "Unknown option '-nosuchoption'." ${tavo_cmd} -console -nosuchoption)
else()
  add_test(NAME system_unknown_option
    COMMAND ${expect} 1
      -e "Unknown option '-nosuchoption'."
      -e "Error parsing command-line options, bailing out. For help use '-help'"
      ${tavo_cmd} -console -nosuchoption)
endif()

# A G64 given with "-8" is probed and bound to unit 8 (without a drive ROM
# unit 8 holds no drive type, so only the virtual drive takes it).
set(with_g64 ${CMAKE_CURRENT_SOURCE_DIR}/system/with_g64.sh)
set(g64_lines -e "GCR disk image recognised: @G64@, 42 tracks."
  -e "VDrive: Unit 8: G64 disk image attached: @G64@.")
if(WIN32)
  add_test(NAME system_console_attaches_g64
    COMMAND ${with_g64} ${expect} any ${g64_lines} -l $<TARGET_FILE_DIR:tavo>/tavo.log
      -- timeout --preserve-status -s TERM 8 wine $<TARGET_FILE:tavo> -console ${test_roms}
      -8 @G64@)
else()
  add_test(NAME system_console_attaches_g64
    COMMAND ${with_g64} ${expect} 255 ${g64_lines}
      -- timeout --preserve-status -s TERM 3 $<TARGET_FILE:tavo> -console ${test_roms} -8 @G64@)
endif()

# The Windows runs share the log file beside the program.
if(WIN32)
  set_tests_properties(system_console_without_roms system_console_boots_test_roms
    system_help_lists_options system_unknown_option system_console_attaches_g64
    system_console_exit_reports_no_error
    PROPERTIES RESOURCE_LOCK tavo_log)
endif()
