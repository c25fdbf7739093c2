# Playback core speed: a 4K 30 fps clip through the decoder wrapper against ffmpeg's own decoding.
if(TARGET kv_kvplayer)
  add_executable(core_bench ${CMAKE_CURRENT_LIST_DIR}/core_bench.c)
  target_link_libraries(core_bench PRIVATE kv_kvplayer)
endif()
