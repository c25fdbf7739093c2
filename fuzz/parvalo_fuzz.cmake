# Parvalo reads EXIF and lens texts from any photo or video it is given.
kv_add_fuzzer(parvalo_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvalo_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/parvalo/ExifReader.cpp
          ${CMAKE_SOURCE_DIR}/parvalo/LensRecords.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/parvalo/include
  LIBS kv_lens
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/parvalo_fuzz
  SECONDS 15)
