# Libraries of the tree: one per folder, with the folder's own sources (the
# program entry, main.cpp, is the executable's).
#
#   talvenix_library(<target> <folder> [PUBLIC <deps>...] [PRIVATE <deps>...])
#
# Static libraries link whatever order their dependencies form, a cycle
# included, so the dependencies are checked at every build instead:
# talvenix_check_layers() writes each library's folder and the folders of its
# direct dependencies to layers.cmake in the build tree, and the target
# talvenix_layers runs cmake/check_layers.cmake over it before any library is
# compiled. The check fails on a cycle, and on a file that includes a header
# of a folder that its own folder does not depend on (directly or through
# others), which is how a cycle would otherwise creep in unnoticed.

function(talvenix_library target dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PUBLIC;PRIVATE")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  set_property(GLOBAL APPEND PROPERTY TALVENIX_LIBRARIES ${target})
  set_property(GLOBAL PROPERTY TALVENIX_FOLDER_${target} ${dir})
  set_property(GLOBAL PROPERTY TALVENIX_DEPS_${target} ${arg_PUBLIC} ${arg_PRIVATE})
endfunction()

function(talvenix_check_layers)
  get_property(libraries GLOBAL PROPERTY TALVENIX_LIBRARIES)
  set(map "# Made by cmake/layers.cmake: each folder and the folders it depends on.\n")
  set(folders)
  set(watched)
  foreach(lib ${libraries})
    get_property(dir GLOBAL PROPERTY TALVENIX_FOLDER_${lib})
    get_property(deps GLOBAL PROPERTY TALVENIX_DEPS_${lib})
    set(dep_dirs)
    foreach(dep ${deps})
      get_property(dep_dir GLOBAL PROPERTY TALVENIX_FOLDER_${dep})
      if(dep_dir)
        list(APPEND dep_dirs ${dep_dir})
      endif()
    endforeach()
    list(APPEND folders ${dir})
    string(APPEND map "set(deps_${dir} ${dep_dirs})\n")
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND watched ${files})
  endforeach()
  string(APPEND map "set(folders ${folders})\n")
  set(layers ${CMAKE_BINARY_DIR}/layers.cmake)
  file(CONFIGURE OUTPUT ${layers} CONTENT "${map}")
  set(stamp ${CMAKE_BINARY_DIR}/layers.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DLAYERS=${layers}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${watched} ${layers} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that the libraries' dependencies point one way"
    VERBATIM)
  add_custom_target(talvenix_layers DEPENDS ${stamp})
  foreach(lib ${libraries})
    add_dependencies(${lib} talvenix_layers)
  endforeach()
endfunction()
