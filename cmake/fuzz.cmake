# The fuzz targets (VARONDA_FUZZ): clang with libFuzzer. Every library is built with the fuzzer's coverage
# instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer, so a target finds memory errors and
# undefined behaviour anywhere below the reader it drives; only the targets link the fuzzer's main. The
# "asan" preset builds them in the same tree as the suites: the libraries are compiled once for both (the
# coverage hooks cost a suite little, and without the fuzzer linked they do nothing).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer); use the \"asan\" preset.")
endif()
if(NOT VARONDA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
