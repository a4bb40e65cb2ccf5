# Each tests/ folder builds one GoogleTest executable, and ctest knows it twice:
#   - whole, label "suite": the executable run shuffled, in one process, or in shards over the cores when it
#     holds many tests (gtest's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX). scripts/test and the asan and dev test
#     presets run these: a few processes instead of one per test.
#   - case by case, label "case": one process per test, to pick tests by name with the *-cases presets, e.g.
#     ctest --preset asan-cases -R Tokenizer.
# The suite's main (tests/support/test_main.cpp) sets the sanitizer and driver defaults, so an executable
# started by hand runs as ctest runs it.
cmake_host_system_information(RESULT VARONDA_TEST_CORES QUERY NUMBER_OF_LOGICAL_CORES)

# Shards a suite of this many tests gets: one per 100 tests, no more than the cores.
function(varonda_test_shards test_count out)
  math(EXPR shards "(${test_count} + 99) / 100")
  if(shards GREATER VARONDA_TEST_CORES)
    set(shards ${VARONDA_TEST_CORES})
  endif()
  if(shards LESS 1)
    set(shards 1)
  endif()
  set(${out} ${shards} PARENT_SCOPE)
endfunction()

function(varonda_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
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
  varonda_test_shards(${test_count} shards)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    if(shards EQUAL 1)
      set(test_name ${name})
    else()
      set(test_name ${name}/${index}of${shards})
    endif()
    add_test(NAME ${test_name} COMMAND ${name} --gtest_shuffle WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # The largest shards start first.
    math(EXPR cost "${test_count} / ${shards}")
    set_tests_properties(${test_name} PROPERTIES
      LABELS suite
      TIMEOUT 900
      COST ${cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
