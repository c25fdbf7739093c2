# Shared build settings and helpers for every folder.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra)

# One include root: every include names its folder ("render/panoRender.h").
include_directories(${CMAKE_SOURCE_DIR})

if(KV_SANITIZE AND KV_TSAN)
  message(FATAL_ERROR "KV_SANITIZE and KV_TSAN cannot be combined")
endif()
if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer targets need clang.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT KV_TSAN)
  set(KV_FUZZ ON)
else()
  set(KV_FUZZ OFF)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# FFmpeg 5.1 through pkg-config, one imported target per library.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample libavfilter)

set(KV_MEDIA_DIR "${CMAKE_SOURCE_DIR}/../shared/media")
set(KV_FIXTURE_DIR "${CMAKE_BINARY_DIR}/fixtures")
set(KV_SAN_DIR "${CMAKE_SOURCE_DIR}/tests/sanitizers")
# Screenshots and other files that tests leave for review.
set(KV_TEST_OUTPUT_DIR "${CMAKE_BINARY_DIR}/test-output")

# Least time limit of a test labelled gl or gui, in seconds.
set(KV_GL_TEST_TIMEOUT 1800 CACHE STRING "Least CTest time limit (s) of GL and window tests")

# kv_add_test(<name> LABELS unit|gui|gl [...] SOURCES ... [LIBS ...]
#             [FIXTURES fixture ...] [TIMEOUT s] [ENV VAR=value ...] [OWN_DISPLAY])
# One executable, one CTest entry. GoogleTest's main unless the sources bring one.
function(kv_add_test name)
  cmake_parse_arguments(T "NO_GTEST_MAIN;TSAN;OWN_DISPLAY" "TIMEOUT" "LABELS;SOURCES;LIBS;FIXTURES;ENV;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest kv_testsupport)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main kv_testsupport)
  endif()
  if(T_OWN_DISPLAY OR "gl" IN_LIST T_LABELS OR "gui" IN_LIST T_LABELS)
    # Every window test gets an X server of its own: on a shared one, the
    # windows of tests running beside it cover its own, and a window manager
    # or a pop-up's grab of one test reaches the others.
    add_test(NAME ${name} COMMAND sh ${KV_SAN_DIR}/own_display.sh sh ${KV_SAN_DIR}/run_test.sh $<TARGET_FILE:${name}> ${T_ARGS})
  else()
    add_test(NAME ${name} COMMAND sh ${KV_SAN_DIR}/run_test.sh $<TARGET_FILE:${name}> ${T_ARGS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # GL and window tests run on the software renderer: on a loaded 2-core
  # machine they take many times what they take on an idle one. The limit
  # only ends a program that hangs.
  if(("gl" IN_LIST T_LABELS OR "gui" IN_LIST T_LABELS) AND T_TIMEOUT LESS KV_GL_TEST_TIMEOUT)
    set(T_TIMEOUT ${KV_GL_TEST_TIMEOUT})
  endif()
  # run_test.sh exits 77 when the program passed with skipped cases.
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    SKIP_RETURN_CODE 77
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${KV_TEST_ENV};${T_ENV}")
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  # Tests marked TSAN also run in the ThreadSanitizer build.
  if(KV_TSAN AND T_TSAN)
    set_property(TEST ${name} APPEND PROPERTY LABELS tsan)
    add_dependencies(kv_tsan_tests ${name})
  endif()
endfunction()

# kv_add_fixture(<fixture-name> COMMAND ...) : a CTest set-up step that makes
# media into ${KV_FIXTURE_DIR} before the tests that require <fixture-name>.
function(kv_add_fixture fname)
  cmake_parse_arguments(F "" "" "COMMAND" ${ARGN})
  add_test(NAME fixture_${fname} COMMAND ${F_COMMAND})
  set_tests_properties(fixture_${fname} PROPERTIES
    FIXTURES_SETUP ${fname} LABELS fixture TIMEOUT 900
    ENVIRONMENT "KV_FIXTURE_DIR=${KV_FIXTURE_DIR};KV_MEDIA_DIR=${KV_MEDIA_DIR}")
endfunction()

# kv_add_fuzzer(<name> SOURCES ... [LIBS ...] [INCLUDES ...] CORPUS <dir> [SECONDS n])
# The SOURCES are compiled with coverage instrumentation; LIBS are linked as they are.
# CTest runs the target over its seed corpus and then for a short bounded time.
function(kv_add_fuzzer name)
  if(NOT KV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 15)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${F_DEFINES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ${KV_TEST_ENV}
      sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 '${work}' '${F_CORPUS}'")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# Environment of every test: sanitizer settings and where media lives.
set(KV_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0:check_initialization_order=1:suppressions=${KV_SAN_DIR}/asan.supp"
  "LSAN_OPTIONS=suppressions=${KV_SAN_DIR}/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${KV_SAN_DIR}/ubsan.supp"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${KV_SAN_DIR}/tsan.supp"
  "KV_MEDIA_DIR=${KV_MEDIA_DIR}"
  "KV_FIXTURE_DIR=${KV_FIXTURE_DIR}"
  "KV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "KV_TEST_OUTPUT_DIR=${KV_TEST_OUTPUT_DIR}"
  # Where run_test.sh lists each program's skipped cases (skip_report.sh).
  "KV_SKIP_DIR=${CMAKE_BINARY_DIR}/skips"
  # The software GL driver starts a rasteriser thread per core; with eight or
  # more in a process, the leak checker's stop-the-world step at exit fails
  # now and then under load and the process exits 1 after the test passed.
  # Two threads (what a 2-core CI machine gets anyway) make that much rarer;
  # tests/sanitizers/run_test.sh reruns a program when the checker crashed.
  "LP_NUM_THREADS=2")
