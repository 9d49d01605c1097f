# Runs one libFuzzer target over its corpus folder with its seeds, deciding at
# run time which seed is a folder and which a file: seed folders made by the
# build (fuzz_seeds) do not exist yet when the tests are configured, and
# libFuzzer reads a folder given as a seed input as one file.
#
# cmake -DFUZZER=<program> -DCORPUS=<folder> -DSECONDS=<n> -DSEEDS=<a|b|...>
#       -P RunLibFuzzer.cmake
string(REPLACE "|" ";" seeds "${SEEDS}")
set(seed_dirs)
set(seed_files)
foreach(seed IN LISTS seeds)
  if(IS_DIRECTORY "${seed}")
    list(APPEND seed_dirs "${seed}")
  elseif(EXISTS "${seed}")
    list(APPEND seed_files "${seed}")
  else()
    message(FATAL_ERROR "Fuzz seed not found: ${seed}")
  endif()
endforeach()
set(seed_option)
if(seed_files)
  list(JOIN seed_files "," joined)
  set(seed_option "-seed_inputs=${joined}")
endif()
file(MAKE_DIRECTORY "${CORPUS}")
# libFuzzer writes new inputs into the first folder only.
execute_process(COMMAND "${FUZZER}" -max_total_time=${SECONDS} -rss_limit_mb=4096 ${seed_option}
                        "${CORPUS}" ${seed_dirs}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} ended with ${rc}")
endif()
