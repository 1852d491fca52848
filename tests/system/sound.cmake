# The "dx" and "wmm" sound devices under Wine, their output captured by an
# ALSA file device.
if(WIN32)
  foreach(device dx wmm)
    foreach(test PiecesSmallerThanAFragment OneWriteLongerThanTheBuffer)
      add_test(NAME system_sound_${device}_${test}
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/sound.sh
          $<TARGET_FILE:win32_sounddev_test> ${test} ${device})
      set_tests_properties(system_sound_${device}_${test} PROPERTIES TIMEOUT 90 PROCESSORS 2)
    endforeach()
  endforeach()
endif()
