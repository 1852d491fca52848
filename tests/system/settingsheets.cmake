# The settings sheets under Wine as a user meets them: a unit's host
# directory saved, a refused and a good disk image, a grey picture after
# the saturation is set to 0 (settingsheets.sh).
if(WIN32)
  foreach(mode directory attach saturation)
    add_test(NAME system_settingsheets_${mode}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/settingsheets.sh ${mode} $<TARGET_FILE:tavo>
        ${CMAKE_BINARY_DIR}/tests/roms $<TARGET_FILE:dlgctl>)
    set_tests_properties(system_settingsheets_${mode} PROPERTIES TIMEOUT 150 PROCESSORS 2)
  endforeach()
endif()
