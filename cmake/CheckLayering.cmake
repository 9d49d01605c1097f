# Fails when a source file includes a header of a library above its own.
#
#   cmake -DROOT=<source tree> -P CheckLayering.cmake
#
# The layers, lowest first (a file may include its own layer and those
# below it):
#   0 platform/ (crash hook, probe library, core support plug-ins)
#   1 foundation/
#   2 debuginfo/ (the ELF and DWARF readers)
#   3 target/ core module and plug-in host (the files that
#     target/CMakeLists.txt lists in core_module_files)
#   4 debuginfo/symbollayer/ (the symbol database)
#   5 target/ device session (the rest of the folder)
#   6 every other subsystem folder
#   7 app/
cmake_policy(SET CMP0007 NEW)
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayering: ROOT not set")
endif()

# The core module's files, as the target folder's build names them.
set(core_patterns)
if(EXISTS ${ROOT}/target/CMakeLists.txt)
  file(READ ${ROOT}/target/CMakeLists.txt target_build)
  string(REGEX MATCH "set\\(core_module_files([^)]*)\\)" _ "${target_build}")
  string(REGEX REPLACE "[ \t\r\n]+" ";" core_patterns "${CMAKE_MATCH_1}")
  list(FILTER core_patterns EXCLUDE REGEX "^$")
endif()
set(core_files)
foreach(pattern IN LISTS core_patterns)
  file(GLOB matched RELATIVE ${ROOT} ${ROOT}/target/${pattern})
  list(APPEND core_files ${matched})
endforeach()

# rank_of(<relative path> <out>): the layer of a file; -1 for files outside
# the layered folders (tests, benchmarks, fuzz targets, firmware).
function(rank_of path out)
  set(rank -1)
  if(path MATCHES "^(tests|bench|fuzz|firmware|cmake|build[^/]*)/")
    set(rank -1)
  elseif(path MATCHES "^platform/")
    set(rank 0)
  elseif(path MATCHES "^foundation/")
    set(rank 1)
  elseif(path MATCHES "^debuginfo/symbollayer/")
    set(rank 4)
  elseif(path MATCHES "^debuginfo/")
    set(rank 2)
  elseif(path MATCHES "^target/")
    list(FIND core_files "${path}" at)
    if(at GREATER -1)
      set(rank 3)
    else()
      set(rank 5)
    endif()
  elseif(path MATCHES "^app/")
    set(rank 7)
  elseif(path MATCHES "/")
    set(rank 6)
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/*.h ${ROOT}/*.cpp ${ROOT}/*.c)
set(failures 0)
foreach(source IN LISTS sources)
  rank_of(${source} own)
  if(own LESS 0)
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(header ${CMAKE_MATCH_1})
    if(NOT EXISTS ${ROOT}/${header})
      continue() # a header of the file's own folder or a generated one
    endif()
    rank_of(${header} theirs)
    if(theirs GREATER own)
      message(SEND_ERROR "${source} (layer ${own}) includes ${header} (layer ${theirs})")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) point up the library graph")
endif()
list(LENGTH sources count)
message(STATUS "Include layering: ${count} files checked")
