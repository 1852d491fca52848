# The file-system device as a user starts it: "-fs8 <dir>" with a test
# KERNAL that loads a file from unit 8 and saves a copy (fsdevice.sh).
set(fsdevice_sh ${CMAKE_CURRENT_SOURCE_DIR}/system/fsdevice.sh)
if(WIN32)
  add_test(NAME system_fsdevice_serves_a_directory
    COMMAND ${fsdevice_sh} wine $<TARGET_FILE:tavo> ${CMAKE_BINARY_DIR}/tests/roms)
  set_tests_properties(system_fsdevice_serves_a_directory PROPERTIES TIMEOUT 120)
else()
  add_test(NAME system_fsdevice_serves_a_directory
    COMMAND ${fsdevice_sh} native $<TARGET_FILE:tavo> ${CMAKE_BINARY_DIR}/tests/roms)
endif()
