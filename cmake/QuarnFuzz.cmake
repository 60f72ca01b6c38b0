# Fuzz targets: one program per parser of outside input (see docs/FUZZING.md).
#
#   quarn_add_fuzz_target(NAME SOURCES ... LIBS ... [CORPUS dir...] [DICT file] [OPTIONS -flag=value...])
#
# In the `fuzz` preset (QUARN_FUZZ=ON) NAME is a libFuzzer program `quarn_fuzz_NAME`; scripts/fuzz runs it over
# tests/fuzz/corpus/NAME, the extra CORPUS directories and whatever its seed generator writes, then fuzzes it
# for a bounded time. In every other build the same sources link a small driver that replays that corpus, so
# each input stays a regression test (CTest label "fuzz") under the default and sanitizer presets.
#
# A target defines `LLVMFuzzerTestOneInput`; for start-up work it defines `QuarnFuzzInitialize` (not
# LLVMFuzzerInitialize, which FuzzSupport.cpp owns), and a target that defines `QuarnFuzzWriteSeeds(dir)` (see
# tests/fuzz/FuzzSupport.h) writes its own seed corpus, which the runner asks for before fuzzing and the replay
# test replays too.
set(QUARN_FUZZ_CORPUS_ROOT ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus)
# Descriptions are written anew at every generation, so a removed target leaves none behind for the runner.
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/fuzz-targets)

function(quarn_add_fuzz_target name)
  cmake_parse_arguments(A "" "DICT" "SOURCES;LIBS;CORPUS;OPTIONS" ${ARGN})
  set(target quarn_fuzz_${name})
  set(corpus ${QUARN_FUZZ_CORPUS_ROOT}/${name} ${A_CORPUS})
  if(NOT TARGET quarn_fuzz_support)
    # The shared helpers, and outside the fuzz preset the replay driver's main.
    set(support ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzSupport.cpp)
    if(NOT QUARN_FUZZ)
      list(APPEND support ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    endif()
    # Objects, not an archive: libFuzzer refers to LLVMFuzzerInitialize only weakly, which would not pull it
    # out of an archive for a target that uses nothing else of the helpers.
    add_library(quarn_fuzz_support OBJECT ${support})
    target_include_directories(quarn_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR}/tests/fuzz)
  endif()
  add_executable(${target} ${A_SOURCES})
  if(QUARN_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endif()
  target_link_libraries(${target} PRIVATE quarn_fuzz_support ${A_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE QUARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               QUARN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(TARGET quarn_fuzz_all)
    add_dependencies(quarn_fuzz_all ${target})
  endif()

  # What the runner needs to know, one file per target: its program, corpus directories, dictionary and flags.
  string(REPLACE ";" " " options "${A_OPTIONS}")
  string(REPLACE ";" " " corpusDirs "${corpus}")
  set(dict "")
  if(A_DICT)
    get_filename_component(dict ${A_DICT} ABSOLUTE)
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.txt
       CONTENT "program=$<TARGET_FILE:${target}>\ncorpus=${corpusDirs}\ndict=${dict}\noptions=${options}\n")

  if(NOT QUARN_FUZZ AND QUARN_BUILD_TESTS)
    add_test(NAME fuzz_corpus.${name} COMMAND ${target} ${corpus})
    set_tests_properties(fuzz_corpus.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()
