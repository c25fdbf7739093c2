# The EXIF writer rebuilds the segment from tables read out of any JPEG.
kv_add_fuzzer(fuzz_exif_write
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_exif_write.cpp ${CMAKE_SOURCE_DIR}/mediainfo/jpegExif.cpp
          ${CMAKE_SOURCE_DIR}/mediainfo/jpegExifWrite.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_exif_write
  SECONDS 15)
