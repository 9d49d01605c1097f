# Fails when clang rejects one of the given sources. The libFuzzer build is
# made with clang, every other build with g++: this keeps the sources that
# clang has refused before (and the fuzz targets' own) compiling with both,
# at the cost of a syntax check rather than a second build.
#
#   cmake -DCLANG=<clang++> -DBUILD_DIR=<build tree> -DSOURCES=<a|b|...>
#         [-DPCH_MIN_GROUP=<n>] -P CheckClangSyntax.cmake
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

# Each source's flags, and which Qt module its include path reaches.
set(failures 0)
set(checkable)
set(index 0)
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
  set(pch_flags)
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
    # The shared header is made with the flags every source of its group
    # has alike: Qt's own macros, not a target's -D or -I.
    if(NOT a MATCHES "^-[DI]" OR a MATCHES "^-DQT_")
      list(APPEND pch_flags "${a}")
    endif()
  endforeach()
  set(module "")
  foreach(m IN ITEMS QtCore QtGui QtWidgets)
    if(";${kept};" MATCHES "/qt6/${m};")
      set(module ${m})
    endif()
  endforeach()
  set(group "")
  if(module)
    string(MD5 group "${module};${pch_flags}")
    if(NOT DEFINED group_size_${group})
      set(group_size_${group} 0)
    endif()
    math(EXPR group_size_${group} "${group_size_${group}} + 1")
    set(group_module_${group} ${module})
    set(group_flags_${group} "${pch_flags}")
  endif()
  set(source_${index} "${source}")
  set(kept_${index} "${kept}")
  set(group_${index} "${group}")
  list(APPEND checkable ${index})
  math(EXPR index "${index} + 1")
endforeach()

# Half of a parse is Qt's and the standard library's headers: the sources of
# one group (the same flags but for their own -D and -I) share a clang
# precompiled header of the Qt module their include path reaches and the
# standard headers the project's headers use most, made afresh each run
# (about 10 s; a group of fewer than eight sources would not win that back:
# PCH_MIN_GROUP).
# A source that fails with it is checked again without it, and only that
# check counts, so the shared header can save time but never fail a source.
set(pch_std_headers vector functional string memory mutex atomic optional
  unordered_map thread map condition_variable deque chrono array filesystem)
if(NOT DEFINED PCH_MIN_GROUP)
  set(PCH_MIN_GROUP 8)
endif()
# A folder of each list of sources, so that two checks running at once do
# not write each other's header.
string(MD5 sources_key "${SOURCES}")
set(pch_dir ${BUILD_DIR}/clang_syntax_pch/${sources_key})
set(with_pch 0)
foreach(i IN LISTS checkable)
  set(source "${source_${i}}")
  set(kept "${kept_${i}}")
  set(group "${group_${i}}")
  set(pch_args)
  if(group AND NOT group_size_${group} LESS PCH_MIN_GROUP)
    set(pch ${pch_dir}/${group}.pch)
    if(NOT DEFINED group_pch_made_${group})
      file(MAKE_DIRECTORY ${pch_dir})
      set(text "#include <${group_module_${group}}>\n")
      foreach(h IN LISTS pch_std_headers)
        string(APPEND text "#include <${h}>\n")
      endforeach()
      file(WRITE ${pch_dir}/${group}.h "${text}")
      execute_process(
        COMMAND ${CLANG} ${group_flags_${group}} -Wno-unknown-warning-option
          -x c++-header ${pch_dir}/${group}.h -o ${pch}
        RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
      if(made EQUAL 0)
        set(group_pch_made_${group} TRUE)
      else()
        set(group_pch_made_${group} FALSE)
      endif()
    endif()
    if(group_pch_made_${group})
      set(pch_args -include-pch ${pch})
    endif()
  endif()
  execute_process(
    COMMAND ${CLANG} ${kept} ${pch_args} -fsyntax-only -Wno-unknown-warning-option "${source}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(pch_args AND result EQUAL 0)
    math(EXPR with_pch "${with_pch} + 1")
  elseif(pch_args)
    execute_process(
      COMMAND ${CLANG} ${kept} -fsyntax-only -Wno-unknown-warning-option "${source}"
      RESULT_VARIABLE result
      OUTPUT_VARIABLE output
      ERROR_VARIABLE output)
  endif()
  if(NOT result EQUAL 0)
    message(SEND_ERROR "clang rejects ${source}:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH SOURCES checked)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${checked} sources do not compile with ${CLANG}"
    " (${with_pch} checked with a shared precompiled header)")
endif()
message(STATUS "${checked} sources compile with ${CLANG}"
  " (${with_pch} checked with a shared precompiled header)")
