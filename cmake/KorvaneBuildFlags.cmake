# One place for warnings and definitions shared by every target of the suite.
add_library(korvane_build_flags INTERFACE)
target_compile_options(korvane_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 reports std::variant storage as maybe-uninitialized and std::string
# appends as overlapping (-Wrestrict) when optimising; both are known false
# alarms of that compiler and would break optimised builds with -Werror.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(korvane_build_flags INTERFACE -Wno-maybe-uninitialized -Wno-restrict)
endif()
target_compile_definitions(korvane_build_flags INTERFACE
  _FILE_OFFSET_BITS=64
  KORVANE_VERSION="${PROJECT_VERSION}")
if(KORVANE_WERROR)
  target_compile_options(korvane_build_flags INTERFACE -Werror)
endif()
if(KORVANE_SANITIZE)
  target_compile_options(korvane_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(korvane_build_flags INTERFACE -fsanitize=address,undefined)
endif()
