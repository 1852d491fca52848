# The user-port RS232 end to end: the RS232 test KERNAL at 2400 baud talks
# to a server the test starts on 127.0.0.1 at a port the host picks, which
# takes "HELLO", answers "abc" and a 13, and gets them back. The Windows
# program runs under Wine, on Winsock.
set(rs232_peer ${CMAKE_CURRENT_SOURCE_DIR}/system/rs232_peer.py)
set(rs232_args -console -directory ${CMAKE_BINARY_DIR}/tests/roms
  -kernal rs232kernal.bin -basic basic.bin -chargen chargen.bin
  -rsuser 2400 -rsdev1 @ENDPOINT@)
set(rs232_reject --reject "RS232: Error" --reject "Frame error!")
if(WIN32)
  add_test(NAME system_console_rs232_user_port
    COMMAND python3 ${rs232_peer} ${rs232_reject} --log $<TARGET_FILE_DIR:tavo>/tavo.log
      -- wine $<TARGET_FILE:tavo> ${rs232_args})
  set_tests_properties(system_console_rs232_user_port PROPERTIES RESOURCE_LOCK tavo_log)
else()
  add_test(NAME system_console_rs232_user_port
    COMMAND python3 ${rs232_peer} ${rs232_reject} -- $<TARGET_FILE:tavo> ${rs232_args})
endif()
