# The console program started with a machine snapshot that holds a true
# 1541 (drivesnapshot.sh); the snapshot is written at test time by the
# machine itself with the test ROMs (drivesnapshot_gen).
if(NOT WIN32)
  add_executable(drivesnapshot_gen ${CMAKE_CURRENT_SOURCE_DIR}/system/drivesnapshot_gen.cpp)
  target_link_libraries(drivesnapshot_gen PRIVATE tavo_test_support)
  target_compile_options(drivesnapshot_gen PRIVATE ${TAVO_WARNINGS_AS_ERRORS})
  add_test(NAME system_console_starts_with_a_true_drive_snapshot
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/drivesnapshot.sh $<TARGET_FILE:tavo>
      $<TARGET_FILE:drivesnapshot_gen> ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_console_starts_with_a_true_drive_snapshot PROPERTIES TIMEOUT 120)
endif()
