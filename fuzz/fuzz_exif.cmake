# The EXIF reader parses the Exif segment of any JPEG the user opens.
kv_add_fuzzer(fuzz_exif
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_exif.cpp ${CMAKE_SOURCE_DIR}/mediainfo/jpegExif.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_exif
  SECONDS 15)
