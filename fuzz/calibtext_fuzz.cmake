# Lens calibration texts are read from the metadata of any medium opened.
kv_add_fuzzer(calibtext_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calibtext_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/render/lens/calibText.cpp
          ${CMAKE_SOURCE_DIR}/render/lens/lensFields.cpp
          ${CMAKE_SOURCE_DIR}/render/lens/lensGrid.cpp
          ${CMAKE_SOURCE_DIR}/render/lens/lensModels.cpp
          ${CMAKE_SOURCE_DIR}/render/lens/panoCalibration.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/render/lens ${CMAKE_SOURCE_DIR}/render
  LIBS kv_logger
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/calibtext_fuzz
  SECONDS 15)
