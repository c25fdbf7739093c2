# Render library speed beside FFmpeg's v360 filter on the same frame.
if(TARGET kv_render)
  find_package(glfw3 REQUIRED)
  find_package(GLEW REQUIRED)
  find_package(OpenGL REQUIRED)
  add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
  target_link_libraries(render_bench PRIVATE kv_render glfw GLEW::GLEW OpenGL::GL PkgConfig::FFMPEG)
endif()

# Where that draw's time goes: cheaper programs on the same mesh, the uploads.
if(TARGET kv_render)
  add_executable(render_floor_bench ${CMAKE_CURRENT_LIST_DIR}/render_floor_bench.cpp)
  target_link_libraries(render_floor_bench PRIVATE kv_render glfw GLEW::GLEW OpenGL::GL)
endif()
