# Printing from the test KERNAL tests/roms/printkernal.s with the console
# program: "mps803" into a page image equal to the committed one, "ascii"
# into a text file, "nl10" (with tests/roms/nl10kernal.s) into its page; the Windows program under Wine writes the same files.
set(printer_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/printer.sh)
set(printer_page ${CMAKE_CURRENT_SOURCE_DIR}/system/printer_page01.bmp)
if(WIN32)
  set(printer_host wine)
else()
  set(printer_host native)
endif()
foreach(what graphics ascii nl10)
  set(page ${printer_page})
  if(what STREQUAL nl10)
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/system/printer_nl10_page01.bmp)
  endif()
  add_test(NAME system_printer_${what}_output
    COMMAND ${printer_sh} ${what} $<TARGET_FILE:tavo> ${CMAKE_BINARY_DIR}/tests/roms
      ${page} ${printer_host})
  if(WIN32)
    set_tests_properties(system_printer_${what}_output PROPERTIES TIMEOUT 90 PROCESSORS 2)
  endif()
endforeach()
