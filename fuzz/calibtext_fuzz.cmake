# Lens calibration texts are read from the metadata of any medium opened.
kv_add_fuzzer(calibtext_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calibtext_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/lens/calibText.cpp
          ${CMAKE_SOURCE_DIR}/lens/lensFields.cpp
          ${CMAKE_SOURCE_DIR}/lens/lensGrid.cpp
          ${CMAKE_SOURCE_DIR}/lens/lensModels.cpp
          ${CMAKE_SOURCE_DIR}/lens/panoCalibration.cpp
  LIBS kv_base
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/calibtext_fuzz
  SECONDS 15)
