# The RAM expansion unit end to end: a program fills it and the image the
# exit writes holds what it stored.
if(NOT WIN32)
  add_test(NAME system_reu_image_written_at_exit
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/reu.sh $<TARGET_FILE:tavo>
      ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_reu_image_written_at_exit PROPERTIES TIMEOUT 60)
endif()
