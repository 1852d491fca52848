# The hardware back ends as a user meets them: the Windows program under
# Wine with a stand-in library beside it.
if(WIN32)
  foreach(library hardsid opencbm wpcap)
    add_test(NAME system_${library}_standin_sees_the_machine
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/hardware.sh ${library} $<TARGET_FILE:tavo>
        ${CMAKE_BINARY_DIR}/tests/roms ${TAVO_STANDIN_DIR})
    set_tests_properties(system_${library}_standin_sees_the_machine PROPERTIES TIMEOUT 90)
  endforeach()
endif()
