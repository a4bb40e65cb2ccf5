# Every target of the project gets the same warning set; CI turns warnings into errors.
add_library(varonda_warnings INTERFACE)
target_compile_options(varonda_warnings INTERFACE -Wall -Wextra)
if(VARONDA_WERROR)
  target_compile_options(varonda_warnings INTERFACE -Werror)
endif()

if(VARONDA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds a GoogleTest executable for one tests/ folder and registers its cases with ctest.
function(varonda_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main varonda_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy" TIMEOUT 300)
endfunction()
