# The shell and its development bundle:
#   talvenix.app/Contents/MacOS/talvenix
#   talvenix.app/Contents/Resources/server/talvenix-server  (the stand-in server)
#   talvenix.app/Contents/Resources/dist/                   (the stand-in web application)
#   talvenix.app/Contents/Resources/app.talvenix.desktop    (for a launcher the user makes)
#   talvenix.app/Contents/Resources/icons/hicolor/          (the icon as an icon theme)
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

# The desktop file and the icon at every size of the set, named as an icon
# theme wants them; the user links them into place (README). 256 pixels is
# the file 128x128@2x.png. Copied whenever a source changes, and with the
# shell, so that building the target talvenix makes the whole bundle.
set(resources ${TALVENIX_BUNDLE}/Contents/Resources)
set(copies ${CMAKE_SOURCE_DIR}/config/app.talvenix.desktop ${resources}/app.talvenix.desktop)
foreach(icon 16x16:16x16 24x24:24x24 32x32:32x32 48x48:48x48 64x64:64x64 128x128:128x128
             256x256:128x128@2x 512x512:512x512)
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 size)
  list(GET icon 1 file)
  list(APPEND copies ${CMAKE_SOURCE_DIR}/icons/${file}.png ${resources}/icons/hicolor/${size}/apps/app.talvenix.png)
endforeach()
set(copied)
while(copies)
  list(POP_FRONT copies from to)
  add_custom_command(OUTPUT ${to} DEPENDS ${from} COMMAND ${CMAKE_COMMAND} -E copy ${from} ${to} VERBATIM)
  list(APPEND copied ${to})
endwhile()
add_custom_target(talvenix_desktop_files DEPENDS ${copied})
add_dependencies(talvenix talvenix_desktop_files)
