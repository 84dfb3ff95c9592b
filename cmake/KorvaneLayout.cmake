# Output folders of the build tree, laid out like an installation:
#   bin/                 the desktop programs
#   libexec/korvane/     helper programs (runner, engine set-up, relaunch helper)
#   share/korvane/       resources (string tables, icons, version files)
set(KORVANE_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(KORVANE_LIBEXEC_DIR "${CMAKE_BINARY_DIR}/libexec/korvane")
file(MAKE_DIRECTORY "${KORVANE_BIN_DIR}" "${KORVANE_LIBEXEC_DIR}")

function(korvane_add_optional_subdirectory dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# A desktop program: output in bin/, installed in bin/.
function(korvane_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KORVANE_BIN_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# A helper program: output in libexec/korvane/, installed there too.
function(korvane_helper_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KORVANE_LIBEXEC_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/korvane)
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
