# One place for warnings and definitions shared by every target of the suite.
add_library(korvane_build_flags INTERFACE)
target_compile_options(korvane_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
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
