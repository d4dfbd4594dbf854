# Registers one CTest test per GoogleTest suite of a test binary, the way
# gtest_discover_tests registers one per test. Under the sanitizers every
# start of the test binary costs about a sixth of a second (the shadow
# memory and the run-time type checks of a large binary), so starting it
# once per suite instead of once per test saves more than a minute of a
# two-core run. Run at build time by a POST_BUILD step:
#   cmake -DTEST_BINARY=... -DOUTPUT=... -DTIMEOUT=... -P gtest_suites.cmake
execute_process(COMMAND "${TEST_BINARY}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed: ${result}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite line starts in column 1 and ends with '.', perhaps followed by
  # "  # TypeParam = ..." for typed suites.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([=[${suite}]=] [==[${TEST_BINARY}]==] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
