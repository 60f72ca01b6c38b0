# Configures the tiny project in library_cycles/ once per case and checks that the library cycle check
# passes or stops the configure naming the cycle, and what it writes for scripts/linkcheck. Run as
# cmake -DWORK_DIR=... -DMODULE=... -P this file.
cmake_minimum_required(VERSION 3.22)
set(cases
  # case          outcome  what the output must hold
  "chain"         pass     -
  "pair"          fail     "Library cycle: a -> b -> a"
  "private_three" fail     "Library cycle: a -> b -> c -> a"
  "alias"         fail     "Library cycle: a -> b -> a"
  "self"          fail     "Library cycle: b -> b"
  "interface"     fail     "Library cycle: i -> j -> i"
  "subdirectory"  fail     "Library cycle: a -> s -> a"
  "imported"      pass     -
  # the manifest's lines, "|" for a tab, "," for a ";" and "*" for anything
  "manifest"      pass     "a|STATIC_LIBRARY|*/liba.a|o,i"
  "manifest"      pass     "i|INTERFACE_LIBRARY||o"
)
set(failures "")
get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
while(cases)
  list(POP_FRONT cases name outcome expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${here}/library_cycles -B ${WORK_DIR} -DCASE=${name} -DQUARN_CYCLES_MODULE=${MODULE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  # Messages are wrapped at the terminal's width: compare with the white space folded.
  string(REGEX REPLACE "[ \t\r\n]+" " " folded "${all}")
  if(outcome STREQUAL "pass" AND NOT rc EQUAL 0)
    list(APPEND failures "${name}: the configure failed:\n${all}")
  elseif(outcome STREQUAL "pass" AND NOT expected STREQUAL "-")
    # The manifest's line for a library, its files matched by a pattern.
    file(READ ${WORK_DIR}/links.txt manifest)
    string(REPLACE "*" "[^\t]*" pattern "${expected}")
    string(REPLACE "|" "\t" pattern "${pattern}")
    string(REPLACE "," ";" pattern "${pattern}")
    if(NOT "\n${manifest}" MATCHES "\n${pattern}\n")
      list(APPEND failures "${name}: the manifest has no line \"${expected}\":\n${manifest}")
    endif()
  elseif(outcome STREQUAL "fail" AND rc EQUAL 0)
    list(APPEND failures "${name}: the configure passed; it should have stopped with \"${expected}\"")
  elseif(outcome STREQUAL "fail")
    string(FIND "${folded}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: the configure stopped without \"${expected}\":\n${all}")
    endif()
  endif()
endwhile()
if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
