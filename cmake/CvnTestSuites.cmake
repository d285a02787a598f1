# Run after a test executable links: lists its GoogleTest suites and writes a CTest file with one test per suite, so
# a suite's cases share one process. Under the sanitizers a process start costs about half a second, and most cases
# run in far less.
# Inputs: EXE, OUT, WORKDIR, TIMEOUT, LABELS (may be empty), PREFIX (tests are named "<PREFIX>.<suite>": suite
# names repeat across libraries), PROCESSORS (cores each suite keeps busy; may be empty), LOCK (a resource each suite
# holds while it runs; may be empty).
# The listing's own leak check at exit finds nothing the suites' runs do not, and costs a sanitized program of the
# whole application a third of its start.
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(
  COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
foreach(line IN LISTS lines)
  # Suites start in the first column and end with a dot ("Suite." or "Prefix/Suite/0.  # TypeParam = ...").
  if(NOT line MATCHES "^([^ #][^ ]*)\\.( |$)")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  if(suite MATCHES "^DISABLED_")
    continue()
  endif()
  string(APPEND content
    "add_test([=[${PREFIX}.${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${PREFIX}.${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=] TIMEOUT ${TIMEOUT}")
  if(LABELS)
    string(APPEND content " LABELS [=[${LABELS}]=]")
  endif()
  if(PROCESSORS AND PROCESSORS GREATER 1)
    string(APPEND content " PROCESSORS ${PROCESSORS}")
  endif()
  if(LOCK)
    string(APPEND content " RESOURCE_LOCK [=[${LOCK}]=]")
  endif()
  string(APPEND content ")\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no test suites")
endif()
file(WRITE "${OUT}" "${content}")
