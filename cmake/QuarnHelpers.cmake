# quarn_add_subdirectories(DIR): adds every immediate subdirectory of DIR that has a CMakeLists.txt,
# or DIR itself when it has one.
function(quarn_add_subdirectories dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# _quarn_directories_below(OUT DIR): DIR and every directory added below it.
function(_quarn_directories_below out dir)
  set(all ${dir})
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subs})
    _quarn_directories_below(below ${sub})
    list(APPEND all ${below})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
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

# Test support sources that many test programs list: each is compiled once, into an object library of its own
# (objects, not an archive, so nothing in them is dropped), with the libraries whose headers it reads.
set(QUARN_SHARED_TEST_SOURCES
    tests/core/scene-graph/SceneTestSupport.cpp "quarn_render_scene,quarn_platform,quarn_gfx_recording"
    tests/bindings/ScriptTestSupport.cpp "quarn_script"
    tests/renderer/gfx-metal/ViewSupportLayer.cpp "quarn_host_quartzcore"
    tests/renderer/gfx-metal/ViewSupportView.cpp "quarn_host_uikit"
    tests/host/spine/SpineFixture.cpp "quarn_host_spine")

# _quarn_share_test_sources(SOURCES_VAR OBJECTS_VAR): takes the shared support sources out of SOURCES_VAR and
# names their object libraries in OBJECTS_VAR.
function(_quarn_share_test_sources sources_var objects_var)
  set(sources ${${sources_var}})
  set(objects)
  set(table ${QUARN_SHARED_TEST_SOURCES})
  list(LENGTH table n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    list(GET table ${i} rel)
    math(EXPR j "${i} + 1")
    list(GET table ${j} deps)
    string(REPLACE "," ";" deps "${deps}")
    set(path ${PROJECT_SOURCE_DIR}/${rel})
    set(found -1)
    set(kept)
    foreach(src ${sources})
      get_filename_component(abs ${src} ABSOLUTE)
      if(abs STREQUAL path)
        set(found 1)
      else()
        list(APPEND kept ${src})
      endif()
    endforeach()
    if(found EQUAL 1)
      get_filename_component(stem ${rel} NAME_WE)
      set(lib quarn_test_objects_${stem})
      if(NOT TARGET ${lib})
        add_library(${lib} OBJECT ${path})
        get_filename_component(dir ${path} DIRECTORY)
        target_include_directories(${lib} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(${lib} PRIVATE ${deps})
        target_compile_definitions(${lib} PRIVATE QUARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                  QUARN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
      endif()
      list(APPEND objects ${lib})
      set(sources ${kept})
    endif()
  endforeach()
  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${objects_var} ${objects} PARENT_SCOPE)
endfunction()

# quarn_add_test(NAME SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program registered with CTest.
function(quarn_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  _quarn_share_test_sources(A_SOURCES shared)
  add_executable(${name} ${A_SOURCES})
  # The shared objects first: their references are met by the program's libraries after them.
  target_link_libraries(${name} PRIVATE ${shared} ${A_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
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

# quarn_lighter_debug_info([OPTIMIZE level]): for the test and bench directories. Their programs need line
# tables for stack traces, sanitizer reports and stepping, not the full description of every type and local
# (which takes a third of their compile time and most of their size); the engine they link keeps its full
# information. OPTIMIZE lowers -O2 of RelWithDebInfo for code that only drives the engine.
function(_quarn_line_tables_flag out)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(${out} -g1 PARENT_SCOPE)
  else()
    set(${out} -gline-tables-only PARENT_SCOPE)
  endif()
endfunction()

function(quarn_lighter_debug_info)
  cmake_parse_arguments(A "" "OPTIMIZE" "" ${ARGN})
  _quarn_line_tables_flag(level)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:${level}>)
  if(A_OPTIMIZE)
    add_compile_options($<$<CONFIG:RelWithDebInfo>:${A_OPTIMIZE}>)
  endif()
endfunction()

# quarn_target_line_tables(TARGET): line tables only for one target's own sources (see above).
function(quarn_target_line_tables target)
  _quarn_line_tables_flag(level)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:${level}>)
endfunction()

# quarn_fuzz_instrument_parsers(): for the fuzz preset, after every target is defined. The fuzz programs and the
# libraries tests/fuzz lists (QUARN_FUZZ_PARSER_LIBRARIES) get libFuzzer's coverage instrumentation at the
# preset's -O1; every other library a fuzz program links (the static archives are most of the engine, through
# the script runtime's list of bindings) is code no parser runs: at -O0 and without coverage it compiles in
# about half the time, and ASan and UBSan stay on everywhere, so reports and links work as before.
function(quarn_fuzz_instrument_parsers)
  get_property(parsers GLOBAL PROPERTY QUARN_FUZZ_PARSER_LIBRARIES)
  _quarn_directories_below(dirs ${PROJECT_SOURCE_DIR})
  foreach(dir ${dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE" OR t STREQUAL "quarn_fuzz_support" OR t IN_LIST parsers)
        target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
      elseif(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
        target_compile_options(${t} PRIVATE -O0)
      endif()
    endforeach()
  endforeach()
  # Single parser sources of libraries otherwise left plain: the preset's -O1 again (a source's options come
  # after its target's) and coverage. CMake keeps a source with options of its own out of the unity batches.
  get_property(sources GLOBAL PROPERTY QUARN_FUZZ_PARSER_SOURCES)
  list(LENGTH sources n)
  foreach(i RANGE 1 ${n} 2)
    if(i LESS n)
      math(EXPR j "${i} - 1")
      list(GET sources ${j} lib)
      list(GET sources ${i} src)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${src} TARGET_DIRECTORY ${lib}
                                  PROPERTIES COMPILE_OPTIONS "-O1;-fsanitize=fuzzer-no-link")
    endif()
  endforeach()
endfunction()

# quarn_keep_optimized(TARGET...): test programs whose own code loops heavily (std::regex over sources and
# texts) and ran several times slower at the tests' -O0 keep -O1. Called once every target exists.
function(quarn_keep_optimized)
  foreach(t ${ARGN})
    if(TARGET ${t})
      target_compile_options(${t} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
    endif()
  endforeach()
endfunction()
