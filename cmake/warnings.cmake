# Every target of the project gets the same warning set; CI turns warnings into errors.
add_library(varonda_warnings INTERFACE)
target_compile_options(varonda_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # clang's -Wconversion also warns on every signed/unsigned mix, which gcc's does not for C++: keep the one
  # warning set whichever compiler builds, so that code warning-free under one is so under the other.
  # Its other extras that gcc lacks are off as well: unused constants and lambda captures, a class declared
  # as a struct, string literals side by side in an array (an escape ended there on purpose).
  target_compile_options(varonda_warnings INTERFACE -Wno-sign-conversion -Wno-unused-const-variable
                         -Wno-unused-lambda-capture -Wno-mismatched-tags -Wno-string-concatenation)
endif()
if(VARONDA_WERROR)
  target_compile_options(varonda_warnings INTERFACE -Werror)
endif()

if(VARONDA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # gcc names an AddressSanitizer build with this macro, and the suites ask for it (the leak checker's
    # interface, allocation counts); clang 14 tells it only through __has_feature.
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
  endif()
endif()

# The suites and the fuzz targets are large sanitizer executables; LLVM's linker links them several times
# faster than the default one.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  find_program(VARONDA_LLD ld.lld)
  if(VARONDA_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
