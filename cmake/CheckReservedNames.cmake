# Fails when a source file names an identifier that begins with an
# underscore and a lower-case letter. At global scope such names belong to
# the compiler and its libraries; we use none of our own anywhere, which is
# simpler to check than their scope. Member accesses and qualified names
# (after ".", "->" or "::") are the owners' business and pass, as do the
# system interfaces listed below. Comments, strings and character literals
# are not looked at.
#
#   cmake -DROOT=<source tree> -P CheckReservedNames.cmake
#
# The firmware folder is left out: its start-up code uses the linker
# script's section symbols (_sdata, _ebss ...), which the toolchain's
# conventions name.
cmake_policy(SET CMP0007 NEW)
if(NOT ROOT)
  message(FATAL_ERROR "CheckReservedNames: ROOT not set")
endif()

# System interfaces our code calls.
set(allowed _exit)

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp ${ROOT}/*.c)
list(FILTER sources EXCLUDE REGEX "^(firmware|build[^/]*|tests/layering/reserved)/")

# Only the project's own sources: a folder below the root that is a tree of
# its own (a clone or a work tree, which has .git, or a build folder, which
# has CMakeCache.txt) holds someone else's files or a copy of ours.
file(GLOB_RECURSE tree_marks LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*/.git ${ROOT}/*/CMakeCache.txt)
# (Listing directories lists every one the walk passes, not only .git.)
list(FILTER tree_marks INCLUDE REGEX "/(\\.git|CMakeCache\\.txt)$")
foreach(mark IN LISTS tree_marks)
  get_filename_component(tree ${mark} DIRECTORY)
  set(own_sources)
  foreach(source IN LISTS sources)
    string(FIND "${source}" "${tree}/" at)
    if(NOT at EQUAL 0)
      list(APPEND own_sources ${source})
    endif()
  endforeach()
  set(sources ${own_sources})
endforeach()

# One token at a time, leftmost first: a comment, a string or character
# literal, or a name with what stands before it.
set(token "//[^\n]*|/[*]([^*]|[*]+[^*/])*[*]+/|\"([^\"\\\\\n]|\\\\.)*\"|'([^'\\\\\n]|\\\\.)*'|(\\.|->|::)?[A-Za-z_][A-Za-z0-9_]*")
set(failures 0)
foreach(source IN LISTS sources)
  file(READ ${ROOT}/${source} text)
  if(NOT text MATCHES "(^|[^A-Za-z0-9_])_[a-z]")
    continue()
  endif()
  string(REPLACE ";" " " text "${text}")
  string(REGEX MATCHALL "${token}" tokens "${text}")
  foreach(t IN LISTS tokens)
    if(t MATCHES "^_[a-z][A-Za-z0-9_]*$")
      list(FIND allowed "${t}" at)
      if(at EQUAL -1)
        message(SEND_ERROR "${source}: reserved name ${t}")
        math(EXPR failures "${failures} + 1")
      endif()
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} name(s) begin with an underscore and a lower-case letter")
endif()
list(LENGTH sources count)
message(STATUS "Reserved names: ${count} files checked")
