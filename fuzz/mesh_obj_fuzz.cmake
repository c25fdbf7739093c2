# Mesh files (OBJ) named by a play request are read by the mesh model.
kv_add_fuzzer(mesh_obj_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_obj_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/render/models/meshObj.cpp
          ${CMAKE_SOURCE_DIR}/lens/calibText.cpp
          ${CMAKE_SOURCE_DIR}/base/cvector.c
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/mesh_obj_fuzz
  SECONDS 15)
