# The cycle-exact SID end to end in the console program, by each sampling
# method (natively: the Windows program plays through the same code).
if(NOT WIN32)
  set(quarn_methods "fast" "interpolating" "resampling, pass to 19845Hz"
    "resampling, pass to 19845Hz")
  foreach(method RANGE 3)
    list(GET quarn_methods ${method} text)
    add_test(NAME system_console_quarn_method_${method}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/quarn.sh $<TARGET_FILE:tavo>
        ${CMAKE_BINARY_DIR}/tests/roms ${method}
        "Quarn: MOS6581, filter on, sampling rate 44100Hz - ${text}"
        0x1000)  # tests/roms/sawkernal.s sets this frequency
    set_tests_properties(system_console_quarn_method_${method} PROPERTIES TIMEOUT 60)
  endforeach()
endif()
