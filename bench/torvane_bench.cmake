# Offline stitch speed: a 10 s two-lens clip (960x480 unless asked) through libtorvane.so
# and through the Converter program, against ffmpeg's v360 + libx264 on the
# same clip, with the allocations each picture costs.
if(TARGET torvane)
  # The memory estimate is hidden in the library: the bench has its own copy.
  add_executable(torvane_bench ${CMAKE_CURRENT_LIST_DIR}/torvane_bench.cpp
    ${CMAKE_SOURCE_DIR}/torvane/exportMemory.cpp)
  target_link_libraries(torvane_bench PRIVATE torvane kv_lens)
  target_compile_definitions(torvane_bench PRIVATE CONVERTER_EXE="$<TARGET_FILE:Converter>")
  add_dependencies(torvane_bench Converter)
  # The sanitizers' runtimes own the allocator: allocations are counted in
  # plain builds only.
  if(NOT KV_SANITIZE AND NOT KV_TSAN)
    add_library(kv_alloc_count SHARED ${CMAKE_CURRENT_LIST_DIR}/alloc_count.c)
    target_link_libraries(torvane_bench PRIVATE kv_alloc_count)
    target_compile_definitions(torvane_bench PRIVATE KV_ALLOC_COUNT_LIB="$<TARGET_FILE:kv_alloc_count>")
  endif()
endif()
