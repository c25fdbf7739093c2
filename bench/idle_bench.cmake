# An idle player: a still photo and a paused 4K clip in the GL widget.
if(TARGET kv_panoplayer)
  add_executable(idle_bench ${CMAKE_CURRENT_LIST_DIR}/idle_bench.cpp)
  target_link_libraries(idle_bench PRIVATE kv_panoplayer)
endif()
