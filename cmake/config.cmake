# The compiled-in configuration, with the launch page and the window icon
# embedded into the executable (uncompressed; the web view gets the bytes
# as they are in the source tree).
talvenix_module(talvenix_config config talvenix_host)

set(TALVENIX_LAUNCH_PAGE ${CMAKE_SOURCE_DIR}/launch/index.html)
set(TALVENIX_WINDOW_ICON ${CMAKE_SOURCE_DIR}/icons/32x32.rgba)
target_compile_definitions(talvenix_config PRIVATE
  TALVENIX_LAUNCH_PAGE_PATH="${TALVENIX_LAUNCH_PAGE}"
  TALVENIX_WINDOW_ICON_PATH="${TALVENIX_WINDOW_ICON}")
# .incbin is invisible to the dependency scanner.
set_source_files_properties(${CMAKE_SOURCE_DIR}/config/embedded.cpp PROPERTIES
  OBJECT_DEPENDS "${TALVENIX_LAUNCH_PAGE};${TALVENIX_WINDOW_ICON}")
