# The compiled-in configuration, with the launch page and the window icon
# embedded into the executable (uncompressed; the web view gets the bytes
# as they are in the source tree). The permission manifest is handed in by
# the caller, so the configuration sits below the shell's modules.
talvenix_library(talvenix_config config PUBLIC talvenix_host talvenix_update)

set(TALVENIX_LAUNCH_PAGE ${CMAKE_SOURCE_DIR}/launch/index.html)
set(TALVENIX_WINDOW_ICON ${CMAKE_SOURCE_DIR}/icons/32x32.rgba)
file(GLOB TALVENIX_ICON_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/icons/*.png)
# .incbin is invisible to the dependency scanner.
set_source_files_properties(${CMAKE_SOURCE_DIR}/config/embedded.cpp PROPERTIES
  COMPILE_DEFINITIONS "TALVENIX_LAUNCH_PAGE_PATH=\"${TALVENIX_LAUNCH_PAGE}\";TALVENIX_WINDOW_ICON_PATH=\"${TALVENIX_WINDOW_ICON}\";TALVENIX_ICONS_DIR=\"${CMAKE_SOURCE_DIR}/icons\""
  OBJECT_DEPENDS "${TALVENIX_LAUNCH_PAGE};${TALVENIX_WINDOW_ICON};${TALVENIX_ICON_FILES}")
