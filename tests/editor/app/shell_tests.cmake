# The shell under the offscreen platform, with its settings in a scratch folder.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(editor_shell_tests shell_test.cpp desktop_test.cpp example_layout_test.cpp dialogs_test.cpp exports_test.cpp view_paint_context_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../test_support.cpp)
target_include_directories(editor_shell_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(editor_shell_tests PRIVATE norvale_shell Qt6::Test GTest::gtest)
target_compile_definitions(editor_shell_tests PRIVATE ${BRIDGE_DEFINITIONS}
  NORVALE_EXAMPLE="${CMAKE_SOURCE_DIR}/examples/three-bus.kx")
gtest_discover_tests(editor_shell_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
