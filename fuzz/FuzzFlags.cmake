# -DKORVANE_FUZZ=ON: every target of the suite is compiled with libFuzzer's
# coverage and with AddressSanitizer and UndefinedBehaviorSanitizer, so that
# the fuzz targets in this folder see into the libraries they call.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "-DKORVANE_FUZZ=ON needs clang for libFuzzer: configure with CC=clang CXX=clang++ "
                      "(scripts/fuzz.sh does)")
endif()
target_compile_options(korvane_build_flags INTERFACE
  -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
target_link_options(korvane_build_flags INTERFACE -fsanitize=address,undefined)
