# Run as cmake -DSOURCE_DIR=<tree> -DLAYERS=<map> -P check_layers.cmake.
# The map sets `folders` (folders relative to the tree) and, for each, the
# list deps_<folder> of the folders it depends on directly. Fails on a
# cycle among them, or on a file in one of them that includes (#include "…",
# looked up under src/ and then the tree) a header of another listed folder
# that its own folder does not reach.

cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

# Sets `reach_<folder>` to every folder `folder` depends on, directly or not;
# `path` is the chain of folders that led here, for the cycle's message.
function(walk folder path)
  if(DEFINED reach_${folder})
    return()
  endif()
  if(folder IN_LIST path)
    list(APPEND path ${folder})
    list(FIND path ${folder} first)
    list(SUBLIST path ${first} -1 cycle)
    list(JOIN cycle " -> " text)
    message(FATAL_ERROR "dependency cycle: ${text}")
  endif()
  set(reached)
  foreach(dep ${deps_${folder}})
    walk(${dep} "${path};${folder}")
    list(APPEND reached ${dep} ${reach_${dep}})
  endforeach()
  list(REMOVE_DUPLICATES reached)
  set(reach_${folder} "${reached}" PARENT_SCOPE)
endfunction()

foreach(folder ${folders})
  walk(${folder} "")
endforeach()

set(strays)
foreach(folder ${folders})
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(EXISTS ${SOURCE_DIR}/src/${header})
        set(found src/${header})
      elseif(EXISTS ${SOURCE_DIR}/${header})
        set(found ${header})
      else()
        continue()
      endif()
      get_filename_component(dir ${found} DIRECTORY)
      if(dir STREQUAL folder OR NOT dir IN_LIST folders OR dir IN_LIST reach_${folder})
        continue()
      endif()
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      list(APPEND strays "${shown} includes ${header}, but ${folder} does not depend on ${dir}")
    endforeach()
  endforeach()
endforeach()
if(strays)
  list(JOIN strays "\n  " text)
  message(FATAL_ERROR "includes against the dependencies:\n  ${text}")
endif()
