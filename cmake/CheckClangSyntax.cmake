# Fails when clang rejects one of the given sources. The libFuzzer build is
# made with clang, every other build with g++: this keeps the sources that
# clang has refused before (and the fuzz targets' own) compiling with both,
# at the cost of a syntax check rather than a second build.
#
#   cmake -DCLANG=<clang++> -DBUILD_DIR=<build tree> -DSOURCES=<a|b|...> -P CheckClangSyntax.cmake
#
# Each source is checked with the flags its own target compiles it with,
# taken from <build>/compile_commands.json: its own entry, or that of the
# unity file that includes it.
cmake_policy(SET CMP0007 NEW)
foreach(var CLANG BUILD_DIR SOURCES)
  if(NOT ${var})
    message(FATAL_ERROR "CheckClangSyntax: ${var} not set")
  endif()
endforeach()
string(REPLACE "|" ";" SOURCES "${SOURCES}")
file(READ ${BUILD_DIR}/compile_commands.json json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")

# Every entry's file and command, once.
set(entry_files)
set(entry_commands)
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  string(JSON command GET "${json}" ${i} command)
  list(APPEND entry_files "${file}")
  string(REPLACE ";" "\\;" command "${command}")
  list(APPEND entry_commands "${command}")
endforeach()

set(failures 0)
foreach(source IN LISTS SOURCES)
  set(command "")
  list(FIND entry_files "${source}" at)
  if(at GREATER -1)
    list(GET entry_commands ${at} command)
  else()
    foreach(i RANGE ${last})
      list(GET entry_files ${i} file)
      if(file MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
        file(READ "${file}" unity)
        string(FIND "${unity}" "\"${source}\"" found)
        if(found GREATER -1)
          list(GET entry_commands ${i} command)
          break()
        endif()
      endif()
    endforeach()
  endif()
  if(command STREQUAL "")
    message(SEND_ERROR "${source}: not compiled in ${BUILD_DIR}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  # The compiler, the output and dependency files and the precompiled
  # header (a g++ one) go; the rest of the flags stay.
  separate_arguments(arguments UNIX_COMMAND "${command}")
  list(REMOVE_AT arguments 0)
  set(kept)
  set(skip_next FALSE)
  foreach(a IN LISTS arguments)
    if(skip_next)
      set(skip_next FALSE)
      continue()
    endif()
    if(a MATCHES "^-(o|c|MT|MF|MQ)$")
      set(skip_next TRUE)
      continue()
    endif()
    if(a STREQUAL "-include")
      set(skip_next TRUE)
      continue()
    endif()
    if(a MATCHES "^-(MD|MMD|Winvalid-pch)$" OR a MATCHES "^-fsanitize")
      continue()
    endif()
    list(APPEND kept "${a}")
  endforeach()
  execute_process(
    COMMAND ${CLANG} ${kept} -fsyntax-only -Wno-unknown-warning-option "${source}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "clang rejects ${source}:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH SOURCES checked)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${checked} sources do not compile with ${CLANG}")
endif()
message(STATUS "${checked} sources compile with ${CLANG}")
