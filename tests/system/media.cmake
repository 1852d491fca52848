# Media recording under Wine through the media dialog: an AVI with the codec
# DLLs beside the program, and the dialog's list without them (media.sh).
if(WIN32)
  foreach(mode avi nolibs)
    add_test(NAME system_media_${mode}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/media.sh ${mode} $<TARGET_FILE:tavo>
        ${CMAKE_BINARY_DIR}/tests/roms $<TARGET_FILE:dlgctl>)
    set_tests_properties(system_media_${mode} PROPERTIES TIMEOUT 150 PROCESSORS 2)
  endforeach()
endif()
