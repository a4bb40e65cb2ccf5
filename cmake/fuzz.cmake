# The fuzz targets live in the sanitizer tree (preset "asan", clang): the libraries are compiled once with
# AddressSanitizer + UndefinedBehaviorSanitizer and the fuzzer's coverage instrumentation, and both the
# suites and the fuzz targets link them; only the targets link the fuzzer's main. The coverage hooks cost the
# suites little (the sanitizer runtime answers them with empty stubs when no fuzzer is linked), far less than
# a second whole build of the libraries would.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer); use the \"asan\" preset or -DCMAKE_CXX_COMPILER=clang++.")
endif()
if(NOT VARONDA_SANITIZE)
  message(FATAL_ERROR "The fuzz targets need the sanitizers: -DVARONDA_SANITIZE=ON (the \"asan\" preset).")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
