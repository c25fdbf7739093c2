# Lens calibration texts are read from the metadata of any medium opened.
kv_add_fuzzer(calibtext_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calibtext_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/render/calibText.cpp
          ${CMAKE_SOURCE_DIR}/render/lensGrid.cpp
          ${CMAKE_SOURCE_DIR}/render/panoCalibration.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/render
  LIBS kv_logger
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/calibtext_fuzz
  SECONDS 15)
