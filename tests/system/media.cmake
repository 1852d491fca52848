# Media recording's codec DLLs: a copy of the Windows program without them
# beside it says so in its log and goes on (here to the missing ROMs' exit).
if(WIN32)
  set(expect ${CMAKE_CURRENT_SOURCE_DIR}/system/run_expect.sh)
  set(bare_dir ${CMAKE_CURRENT_BINARY_DIR}/media_without_dlls)
  add_test(NAME system_media_without_codec_dlls
    COMMAND sh -c "rm -rf \"$0\" && mkdir -p \"$0\" && cp \"$1\" \"$0/\" && exec \"$2\" 1 -e \"$3\" -l \"$0/tavo.log\" -- wine \"$0/tavo.exe\" -console -directory /nonexistent"
      ${bare_dir} $<TARGET_FILE:tavo> ${expect} "LoadLibrary avcodec-59.dll failed!")
endif()
