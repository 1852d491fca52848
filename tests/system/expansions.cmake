# The expansions end to end in the native console program: a test program
# fills the RAM expansion unit and the image the exit writes holds what it
# stored; the IDE64's test ROM copies a sector of its disk image.
if(NOT WIN32)
  add_test(NAME system_reu_image_written_at_exit
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/reu.sh $<TARGET_FILE:tavo>
      ${CMAKE_BINARY_DIR}/tests/roms)
  add_test(NAME system_ide64_copies_a_sector
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/ide64.sh $<TARGET_FILE:tavo>
      ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_reu_image_written_at_exit system_ide64_copies_a_sector
    PROPERTIES TIMEOUT 60)
endif()
