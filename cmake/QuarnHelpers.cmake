# quarn_add_subdirectories(DIR): adds every immediate subdirectory of DIR that has a CMakeLists.txt,
# or DIR itself when it has one.
function(quarn_add_subdirectories dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# quarn_add_areas(area...): adds each listed subdirectory of the current one that exists, in order.
function(quarn_add_areas)
  foreach(area ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
      add_subdirectory(${area})
    endif()
  endforeach()
endfunction()

# quarn_add_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]): a static library whose headers are
# included from engine/ (or host/) as "base/Log.h".
function(quarn_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS;INCLUDE_DIRS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(A_INCLUDE_DIRS)
    target_include_directories(${name} PUBLIC ${A_INCLUDE_DIRS})
  endif()
endfunction()

# quarn_add_test(NAME SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program registered with CTest.
function(quarn_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QUARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QUARN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # Several labels travel as one escaped list through the discovery script's key/value pairs.
  string(REPLACE ";" "\\;" labels "${A_LABELS}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}" TIMEOUT ${A_TIMEOUT})
endfunction()

# quarn_add_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program (not run by CTest).
function(quarn_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()
