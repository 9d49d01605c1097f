# Configures the project in SOURCE twice in BINARY: before and after its
# made sources exist, as a build leaves them. The moc choice must be the same
# both times: a flip changes a library's include folders, which recompiles
# and relinks all that is built on it at the next configure.
file(REMOVE_RECURSE ${BINARY})
foreach(pass IN ITEMS first second)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DQUELT_ROOT=${ROOT}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure failed:\n${err}")
  endif()
  string(REGEX MATCHALL "AUTOMOC [a-z_]+: [A-Z]+" choice_${pass} "${err}")
  # What the build step makes.
  file(TOUCH ${BINARY}/passed_over.cpp ${BINARY}/kept.cpp)
endforeach()
if(NOT choice_first STREQUAL choice_second)
  message(FATAL_ERROR "moc choice changed at the second configure: ${choice_first} then ${choice_second}")
endif()
message("moc choice at both configures: ${choice_first}")
