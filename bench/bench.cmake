# Supervision and quit-guard benchmarks (never part of the test pass/fail):
#   bench_port_to_navigation [launches]   the shell's delay from the port line to the navigation
#   bench_quit_request                    how long a quit request holds its caller
#   bench_menu_state                      the shell's own work for a menu state, in place and rebuilt
foreach(name bench_port_to_navigation bench_quit_request bench_menu_state)
  add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE talvenix_shell talvenix_host_testing)
  target_compile_definitions(${name} PRIVATE TALVENIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endforeach()

# The start-up yardstick for bench/startup_bench.py: one GTK window with one
# WebKit web view, linked against the same libraries as the shell.
add_executable(bench_minimal_window EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/minimal_window.c)
target_link_libraries(bench_minimal_window PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)

# The updater's download and verification, and its install, for
# bench/update_bench.py and bench/install_bench.py.
foreach(name bench_update_download bench_update_install)
  add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE talvenix_update)
endforeach()

# The shell with every window's menu bar destroyed and built anew at each
# change of the model, for bench/menu_update_bench.py to compare the shipped
# in-place changes against: the GTK backend's sources with the one file that
# decides how a menu bar follows the model replaced by the bench's own.
get_target_property(gtk_backend_sources talvenix_host_gtk SOURCES)
list(FILTER gtk_backend_sources EXCLUDE REGEX "/menu_view_show\\.cpp$")
add_executable(bench_menu_rebuild_shell EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/src/main/main.cpp
               ${gtk_backend_sources} ${CMAKE_CURRENT_LIST_DIR}/menu_rebuild_show.cpp)
target_link_libraries(bench_menu_rebuild_shell PRIVATE talvenix_shell talvenix_host PkgConfig::GTK PkgConfig::WEBKIT)
