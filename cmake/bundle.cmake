# The shell and its development bundle:
#   talvenix.app/Contents/MacOS/talvenix
#   talvenix.app/Contents/Resources/server/talvenix-server  (the stand-in server)
#   talvenix.app/Contents/Resources/dist/                   (the stand-in web application)
set(TALVENIX_BUNDLE ${CMAKE_BINARY_DIR}/talvenix.app)
add_executable(talvenix ${CMAKE_SOURCE_DIR}/src/main/main.cpp)
target_link_libraries(talvenix PRIVATE talvenix_shell talvenix_host_gtk)
set_target_properties(talvenix PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TALVENIX_BUNDLE}/Contents/MacOS)
add_custom_command(TARGET talvenix POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVENIX_BUNDLE}/Contents/Resources/server
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tests/fixtures/server.py
          ${TALVENIX_BUNDLE}/Contents/Resources/server/talvenix-server
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/tests/fixtures/dist
          ${TALVENIX_BUNDLE}/Contents/Resources/dist
  VERBATIM)
