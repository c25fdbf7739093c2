# The box tree reads every exported MP4 before the metadata is added.
find_package(Qt5 COMPONENTS Core REQUIRED)
kv_add_fuzzer(mp4box_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp4box_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/mediainfo/Mp4Box.cpp
          ${CMAKE_SOURCE_DIR}/mediainfo/SphericalMetadata.cpp
  LIBS Qt5::Core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/mp4box_fuzz
  SECONDS 15)
