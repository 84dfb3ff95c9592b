# Output folders of the build tree, laid out like an installation:
#   bin/                 the desktop programs
#   libexec/korvane/     helper programs (runner, engine set-up, relaunch helper)
#   share/korvane/       resources (string tables, icons, version files)
set(KORVANE_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(KORVANE_LIBEXEC_DIR "${CMAKE_BINARY_DIR}/libexec/korvane")
file(MAKE_DIRECTORY "${KORVANE_BIN_DIR}" "${KORVANE_LIBEXEC_DIR}")

# The same three folders under the install prefix. They stay fixed whatever
# CMAKE_INSTALL_BINDIR, _LIBEXECDIR or _DATADIR say: a program finds the other
# two as ../libexec/korvane and ../share/korvane from its own folder, which is
# what lets one build run from the build tree, from /usr and from any prefix.
set(KORVANE_INSTALL_BIN_DIR "bin")
set(KORVANE_INSTALL_LIBEXEC_DIR "libexec/korvane")
set(KORVANE_INSTALL_RESOURCE_DIR "share/korvane")

# A folder holding one of the Qt programs, which must define the program:
#   korvane_add_program_folder(app korvane)
function(korvane_add_program_folder dir program)
  if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    message(FATAL_ERROR "${dir}/ is missing: ${program} cannot be built")
  endif()
  add_subdirectory(${dir})
  korvane_require_programs(${program})
endfunction()

# Qt 6.4 or later with the modules the programs use, or a configure error that
# says what to install.
macro(korvane_require_qt)
  find_package(Qt6 6.4 COMPONENTS Core Gui Widgets DBus)
  if(NOT Qt6_FOUND OR NOT TARGET Qt6::Widgets OR NOT TARGET Qt6::DBus)
    message(FATAL_ERROR "The Qt programs need Qt 6.4 or later with Core, Gui, Widgets and DBus "
                        "(Debian: qt6-base-dev, see scripts/packages.txt). "
                        "Configure with -DKORVANE_BUILD_GUI=OFF to build without them.")
  endif()
endmacro()

# Every named program must have been defined by its folder.
function(korvane_require_programs)
  foreach(program IN LISTS ARGN)
    if(NOT TARGET ${program})
      message(FATAL_ERROR "The program ${program} is not defined by the build: its folder left it out")
    endif()
  endforeach()
endfunction()

# A desktop program: output in bin/, installed in bin/.
function(korvane_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KORVANE_BIN_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${KORVANE_INSTALL_BIN_DIR})
endfunction()

# A helper program: output in libexec/korvane/, installed there too.
function(korvane_helper_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KORVANE_LIBEXEC_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${KORVANE_INSTALL_LIBEXEC_DIR})
endfunction()

# Every direct subfolder holding a CMakeLists.txt, in name order; lets each area
# of the tree own its own build file. korvane_add_subfolders(EXCEPT a b) leaves some out.
function(korvane_add_subfolders)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(child IN_LIST ARG_EXCEPT)
      continue()
    endif()
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
