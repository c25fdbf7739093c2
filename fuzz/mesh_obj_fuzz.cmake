# Mesh files (OBJ) named by a play request are read by the mesh model.
kv_add_fuzzer(mesh_obj_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_obj_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/render/models/meshObj.cpp
          ${CMAKE_SOURCE_DIR}/render/lens/calibText.cpp
          ${CMAKE_SOURCE_DIR}/render/utils/cvector.c
  INCLUDES ${CMAKE_SOURCE_DIR}/render/models ${CMAKE_SOURCE_DIR}/render/lens ${CMAKE_SOURCE_DIR}/render
           ${CMAKE_SOURCE_DIR}/render/utils
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/mesh_obj_fuzz
  SECONDS 15)
