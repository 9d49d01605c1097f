# Run after a test executable is built (cmake -P): lists its GoogleTest
# suites and writes a CTest file with one entry per suite, which runs the
# suite's tests in one process (--gtest_filter=<suite>.*). Starting the
# executable once per test cost more than many of the tests themselves.
#
# A value-parametrised suite is listed once per instantiation
# (Prefix/Suite), a typed suite once per type (Suite/0, Suite/1); each is an
# entry of its own. A suite named in EACH_TEST (one whose every test is long,
# such as a whole session on QEMU) is split further: each of its tests is an
# entry of its own (Suite.Test) with the time-out of one test, so that a busy
# machine does not add the tests' times up against one limit. A suite whose
# name begins with DISABLED_ is added disabled, as its tests would be;
# disabled tests inside a suite are left out by GoogleTest itself. A run in which every test was skipped says so
# ("[ ALL SKIPPED ]", tests/support/TestMain.cpp) and counts as skipped;
# a run with one skipped test and one failed test fails.
#
# Inputs: TEST_EXECUTABLE, CTEST_FILE, WORKING_DIR, TIMEOUT (seconds for one test), ENVIRONMENT,
# DISCOVERY_TIMEOUT, EACH_TEST (suite names separated by commas; may be empty).

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# Suite lines start in column one and end with '.', optionally followed by a
# comment ("  # TypeParam = ..."); test lines are indented.
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(script "")
set(count 0)
set(suite "")
string(REPLACE "," ";" each_test_suites "${EACH_TEST}")
# One entry: its name, the filter of the tests it runs, its time-out, and
# disabled when its suite is.
macro(quelt_add_entry name filter seconds)
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " TIMEOUT ${seconds} ENVIRONMENT [==[${ENVIRONMENT}]==]"
    " SKIP_REGULAR_EXPRESSION [==[\\[ ALL SKIPPED \\]]==])\n")
  if(suite MATCHES "^DISABLED_")
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
  endif()
  math(EXPR count "${count} + 1")
endmacro()
# The time-out of a suite grows with its tests: TIMEOUT for the first, a
# minute for each further one, at most half an hour.
macro(quelt_flush_suite)
  if(NOT suite STREQUAL "")
    string(REGEX REPLACE "^DISABLED_" "" name "${suite}")
    list(FIND each_test_suites "${name}" each_test_index)
    if(each_test_index GREATER -1)
      foreach(test IN LISTS test_names)
        quelt_add_entry("${name}.${test}" "${suite}.${test}" ${TIMEOUT})
      endforeach()
    else()
      math(EXPR seconds "${TIMEOUT} + 60 * (${tests} - 1)")
      if(seconds GREATER 1800)
        set(seconds 1800)
      endif()
      quelt_add_entry("${name}" "${suite}.*" ${seconds})
    endif()
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(next "${CMAKE_MATCH_1}")
    quelt_flush_suite()
    set(suite "${next}")
    set(tests 0)
    set(test_names "")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    math(EXPR tests "${tests} + 1")
    list(APPEND test_names "${CMAKE_MATCH_1}")
  endif()
endforeach()
quelt_flush_suite()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${output}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
