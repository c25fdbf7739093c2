# Audio output: callback rate and processor use while playing a tone.
if(TARGET kv_kvsdl)
  add_executable(aout_bench ${CMAKE_CURRENT_LIST_DIR}/aout_bench.c)
  target_link_libraries(aout_bench PRIVATE kv_kvsdl)
endif()
