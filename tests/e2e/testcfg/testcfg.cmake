# talvenix-testcfg: the shell built from the same sources, whose updater
# settings an end-to-end test may replace through TALVENIX_TEST_UPDATER.
add_executable(talvenix-testcfg ${CMAKE_CURRENT_LIST_DIR}/test_context.cpp)
target_link_libraries(talvenix-testcfg PRIVATE talvenix_shell talvenix_host_gtk)
set_target_properties(talvenix-testcfg PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
