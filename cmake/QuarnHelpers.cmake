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

# The test-support libraries: support sources that many test programs list, each compiled once into
# `quarn_test_support_<layer>`, with the libraries whose headers it reads. They stay object libraries (not
# archives) so a program links exactly the objects it listed, as before: nothing in them is dropped and no
# other support source's globals or log lines come along. One source per layer, because each layer drags in
# a different part of the engine (the scene rig the renderer and pipelines, the script rig V8, the view
# sources the UIKit or QuartzCore host, which cannot share a translation unit). Table: layer, source, deps.
set(QUARN_TEST_SUPPORT_LAYERS
    scene tests/core/scene-graph/SceneGraphRig.cpp "quarn_render_scene,quarn_pipeline,quarn_platform,quarn_gfx_recording"
    script tests/bindings/ScriptRig.cpp "quarn_script"
    metal_layer tests/renderer/gfx-metal/ViewSupportLayer.cpp "quarn_host_quartzcore"
    uikit_view tests/renderer/gfx-metal/ViewSupportView.cpp "quarn_host_uikit,quarn_test_support_metal_layer"
    spine tests/host/spine/SpineSupport.cpp "quarn_host_spine")

# _quarn_share_test_sources(SOURCES_VAR OBJECTS_VAR): takes the test-support sources out of SOURCES_VAR and
# names their libraries in OBJECTS_VAR.
function(_quarn_share_test_sources sources_var objects_var)
  set(sources ${${sources_var}})
  set(objects)
  set(table ${QUARN_TEST_SUPPORT_LAYERS})
  list(LENGTH table n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 3)
    list(GET table ${i} layer)
    math(EXPR j "${i} + 1")
    list(GET table ${j} rel)
    math(EXPR k "${i} + 2")
    list(GET table ${k} deps)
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
      set(lib quarn_test_support_${layer})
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

# quarn_add_test(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): a GoogleTest program
# registered with CTest. Called again with the same NAME (in the directory that made the program or one below
# it), it adds a group of sources to that program: an area's tests share one program (fewer, larger
# programs compile in larger batches and link once), while each group keeps its own labels and time-out
# (CTest's TIMEOUT is per test). Include directories and definitions stay the program's.
function(quarn_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(sources)
  foreach(src ${A_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  _quarn_share_test_sources(sources shared)
  if(NOT TARGET ${name})
    add_executable(${name})
    target_compile_definitions(${name} PRIVATE QUARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               QUARN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    set_property(GLOBAL PROPERTY QUARN_TEST_${name}_GROUPS 0)
    # A deferred call reads its arguments when it runs: the name goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _quarn_discover_tests [[${name}]])")
  endif()
  # A source or shared object listed by two groups is compiled and linked once.
  get_property(seen TARGET ${name} PROPERTY QUARN_TEST_SOURCES)
  list(REMOVE_ITEM sources ${seen})
  get_property(seen_shared TARGET ${name} PROPERTY QUARN_TEST_SHARED)
  list(REMOVE_ITEM shared ${seen_shared})
  set_property(TARGET ${name} APPEND PROPERTY QUARN_TEST_SOURCES ${sources})
  set_property(TARGET ${name} APPEND PROPERTY QUARN_TEST_SHARED ${shared})
  target_sources(${name} PRIVATE ${sources})
  # The shared objects first: their references are met by the program's libraries after them.
  target_link_libraries(${name} PRIVATE ${shared} ${A_LIBS})
  # The group's tests, read from its sources, select its share of the program's list (as gtest filter patterns:
  # plain and fixture tests, parameterised and typed ones under their instantiations' prefixes).
  set(suites)
  foreach(src ${A_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    file(READ ${abs} text)
    set(w "[ \t\r\n]*")
    string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(${w}[A-Za-z_0-9]+${w},${w}[A-Za-z_0-9]+" found "${text}")
    foreach(m ${found})
      string(REGEX REPLACE "^([A-Z_]+)\\(${w}([A-Za-z_0-9]+)${w},${w}([A-Za-z_0-9]+)$" "\\1;\\2;\\3" parts "${m}")
      list(GET parts 0 kind)
      list(GET parts 1 suite)
      list(GET parts 2 test)
      if(kind STREQUAL "TEST_P")
        list(APPEND suites "*/${suite}.${test}/*")
      elseif(kind STREQUAL "TYPED_TEST")
        list(APPEND suites "${suite}/*.${test}")
      elseif(kind STREQUAL "TYPED_TEST_P")
        list(APPEND suites "*/${suite}/*.${test}")
      else()
        list(APPEND suites "${suite}.${test}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  get_property(n GLOBAL PROPERTY QUARN_TEST_${name}_GROUPS)
  math(EXPR n "${n} + 1")
  set_property(GLOBAL PROPERTY QUARN_TEST_${name}_GROUPS ${n})
  string(REPLACE ";" "," labels "${A_LABELS}")
  set_property(GLOBAL PROPERTY QUARN_TEST_${name}_${n} "${labels}|${A_TIMEOUT}|${CMAKE_CURRENT_BINARY_DIR}|${suites}")
endfunction()

# _quarn_discover_tests(NAME): registers the program's tests, group by group. Groups with the same labels,
# time-out and working directory are listed together; when they differ, the first group takes every test
# the others do not name, so no test is left out.
function(_quarn_discover_tests name)
  # GoogleTest after every group's libraries.
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest GTest::gtest_main)
  get_property(n GLOBAL PROPERTY QUARN_TEST_${name}_GROUPS)
  set(keys)
  foreach(i RANGE 1 ${n})
    get_property(group GLOBAL PROPERTY QUARN_TEST_${name}_${i})
    string(REPLACE "|" ";" parts "${group}")
    list(GET parts 0 labels)
    list(GET parts 1 timeout)
    list(GET parts 2 dir)
    list(LENGTH parts len)
    set(suites)
    if(len GREATER 3)
      list(SUBLIST parts 3 -1 suites)
    endif()
    set(key "${labels}|${timeout}|${dir}")
    string(MD5 id "${key}")
    if(NOT id IN_LIST keys)
      list(APPEND keys ${id})
      set(key_${id} "${key}")
      set(suites_${id})
    endif()
    list(APPEND suites_${id} ${suites})
  endforeach()
  list(LENGTH keys distinct)
  list(GET keys 0 first)
  set(others)
  foreach(id ${keys})
    if(NOT id STREQUAL first)
      foreach(suite ${suites_${id}})
        if(suite IN_LIST others OR suite IN_LIST suites_${first})
          message(FATAL_ERROR "${name}: test ${suite} is listed by two groups with different labels or time-outs")
        endif()
      endforeach()
      list(APPEND others ${suites_${id}})
    endif()
  endforeach()
  foreach(id ${keys})
    string(REPLACE "|" ";" parts "${key_${id}}")
    list(GET parts 0 labels)
    list(GET parts 1 timeout)
    list(GET parts 2 dir)
    string(REPLACE "," ";" labels "${labels}")
    # Several labels travel as one escaped list through the discovery script's key/value pairs.
    string(REPLACE ";" "\\;" labels "${labels}")
    set(filter)
    if(distinct GREATER 1)
      if(id STREQUAL first)
        string(JOIN ":" negative ${others})
        set(filter TEST_FILTER "*-${negative}")
      else()
        if(NOT suites_${id})
          message(FATAL_ERROR "${name}: a group with labels ${labels} names no test")
        endif()
        string(JOIN ":" positive ${suites_${id}})
        set(filter TEST_FILTER "${positive}")
      endif()
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${dir} ${filter}
                         PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
  endforeach()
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
