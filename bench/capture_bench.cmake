# Capture module speed: 3840x1920 RGBA pictures to H.264 against ffmpeg's libx264.
if(TARGET kv_capture)
  add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
  target_link_libraries(capture_bench PRIVATE kv_capture)
endif()
