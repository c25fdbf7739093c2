# Render library speed: upload, conversion and draw of a 4K equirectangular frame.
if(TARGET kv_render)
  find_package(glfw3 REQUIRED)
  find_package(GLEW REQUIRED)
  find_package(OpenGL REQUIRED)
  add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
  target_link_libraries(render_bench PRIVATE kv_render glfw GLEW::GLEW OpenGL::GL)
endif()
