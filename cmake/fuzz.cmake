# The fuzz build (preset "fuzz"): clang with libFuzzer. Every library is built with the fuzzer's coverage
# instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer, so a target finds memory errors and
# undefined behaviour anywhere below the reader it drives; only the targets link the fuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer); use the \"fuzz\" preset.")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
# CI runs each target for seconds on its seeds, so the tree's build time matters more than the targets'
# speed: -O1 compiles about a sixth faster than -O2 and keeps the instrumentation's coverage the same.
foreach(lang C CXX)
  string(REGEX REPLACE "(^| )-O2( |$)" "\\1-O1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
endforeach()
