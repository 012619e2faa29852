# talvenix-testcfg: the shell built from the same sources, whose updater
# settings an end-to-end test may replace through TALVENIX_TEST_UPDATER (see
# test_context.cpp). main.cpp's call of config::build_app_context is renamed
# to the test context by a compile definition of this target only.
if(TARGET talvenix)
  add_executable(talvenix-testcfg ${CMAKE_SOURCE_DIR}/src/main/main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_context.cpp)
  target_link_libraries(talvenix-testcfg PRIVATE talvenix_shell talvenix_host_gtk)
  target_compile_definitions(talvenix-testcfg PRIVATE build_app_context=build_test_app_context)
  set_target_properties(talvenix-testcfg PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
