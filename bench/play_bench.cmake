# Whole playback path: a 4K clip through the Qt player in the GL widget.
if(TARGET kv_panoplayer)
  add_executable(play_bench ${CMAKE_CURRENT_LIST_DIR}/play_bench.cpp)
  target_link_libraries(play_bench PRIVATE kv_panoplayer)
endif()
