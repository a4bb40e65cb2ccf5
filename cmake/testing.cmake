# Each tests/ folder builds one GoogleTest executable, and ctest knows it twice:
#   - whole, label "suite": the executable run shuffled, in one process, or in shards over the cores when it
#     holds many tests (gtest's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX). scripts/test and the asan and dev test
#     presets run these: a few processes instead of one per test.
#   - case by case, label "case": one process per test, to pick tests by name with the *-cases presets, e.g.
#     ctest --preset asan-cases -R Tokenizer.
# The suite's main (tests/support/test_main.cpp) sets the sanitizer and driver defaults, so an executable
# started by hand runs as ctest runs it.
# Shards a suite gets: one per 100 tests, whatever the machine's cores, so that a machine of few cores also
# gets pieces small enough to keep every core busy to the end of the run (a suite cut in as many shards as
# cores ends with one long shard on one core while the others idle); and a suite whose few tests are long
# (seconds: what the whole suite takes under the sanitizers on one core) one per 60 s of them.
function(varonda_test_shards test_count seconds out)
  math(EXPR shards "(${test_count} + 99) / 100")
  math(EXPR by_time "(${seconds} + 59) / 60")
  if(shards LESS by_time)
    set(shards ${by_time})
  endif()
  if(shards GREATER test_count)
    set(shards ${test_count})
  endif()
  if(shards LESS 1)
    set(shards 1)
  endif()
  set(${out} ${shards} PARENT_SCOPE)
endfunction()

# SECONDS: about what the whole suite takes under the sanitizers on one core (a fresh tree's ctest knows no
# times of its own yet): it sizes the shards and orders them, the longest first, so that no core idles at
# the end of a run behind one long shard started last. Without it (the suites of quick tests) a test counts a
# tenth of a second.
function(varonda_add_test name)
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} varonda_test_main GTest::gtest varonda_warnings)

  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS case)

  # The tests the sources declare (a parameterised one counts once): enough to size the shards.
  set(test_count 0)
  foreach(source ${ARG_SOURCES})
    file(STRINGS ${source} declared REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH declared declared_count)
    math(EXPR test_count "${test_count} + ${declared_count}")
  endforeach()
  math(EXPR seconds "${test_count} / 10")
  if(ARG_SECONDS)
    set(seconds ${ARG_SECONDS})
  endif()
  varonda_test_shards(${test_count} ${seconds} shards)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    if(shards EQUAL 1)
      set(test_name ${name})
    else()
      set(test_name ${name}/${index}of${shards})
    endif()
    add_test(NAME ${test_name} COMMAND ${name} --gtest_shuffle WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # The longest shards start first.
    math(EXPR cost "(${seconds} + ${shards} - 1) / ${shards}")
    set_tests_properties(${test_name} PROPERTIES
      LABELS suite
      TIMEOUT 900
      COST ${cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
