# The build's own rules, tested by configuring the tree afresh: without Qt only
# -DKORVANE_BUILD_GUI=OFF configures, and it then needs no Qt at all.
set(korvane_rules_dir "${CMAKE_BINARY_DIR}/build-rules")
add_test(NAME BuildRules.MissingQtIsAConfigureError
  COMMAND ${CMAKE_COMMAND} -S "${PROJECT_SOURCE_DIR}" -B "${korvane_rules_dir}/no-qt" -G "${CMAKE_GENERATOR}"
          -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON)
set_tests_properties(BuildRules.MissingQtIsAConfigureError PROPERTIES
  PASS_REGULAR_EXPRESSION "The Qt programs need Qt 6.4 or later.*-DKORVANE_BUILD_GUI=OFF")
add_test(NAME BuildRules.WithoutTheGuiNoQtIsNeeded
  COMMAND ${CMAKE_COMMAND} -S "${PROJECT_SOURCE_DIR}" -B "${korvane_rules_dir}/no-gui" -G "${CMAKE_GENERATOR}"
          -DKORVANE_BUILD_GUI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON --no-warn-unused-cli)
set_tests_properties(BuildRules.WithoutTheGuiNoQtIsNeeded PROPERTIES
  FAIL_REGULAR_EXPRESSION "CMake Error;Qt6")
