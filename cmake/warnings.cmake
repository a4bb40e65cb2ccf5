# Every target of the project gets the same warning set; CI turns warnings into errors.
add_library(varonda_warnings INTERFACE)
target_compile_options(varonda_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion)
# The same set under both compilers, so that what one tree accepts the other does: clang's -Wconversion also
# takes in the sign conversions, which gcc's leaves out for C++.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(varonda_warnings INTERFACE -Wno-sign-conversion)
endif()
if(VARONDA_WERROR)
  target_compile_options(varonda_warnings INTERFACE -Werror)
endif()

if(VARONDA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The code asks whether the address sanitizer is on the way gcc tells it; this clang does not set the macro.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
  endif()
endif()
