# cmake/check_layers.cmake over small trees made here, one per case: each
# case gives the folders' dependencies and their files, and whether the check
# passes or the text its failure must hold. Run as
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures)

# check_case(<name> <expected: "pass" or a text of the failure> <map lines> FILES <path> <text> ...)
function(check_case name expected map)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "FILES")
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  set(files ${arg_FILES})
  while(files)
    list(POP_FRONT files path text)
    file(WRITE ${tree}/${path} "${text}\n")
  endwhile()
  file(WRITE ${tree}/layers.cmake "${map}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DLAYERS=${tree}/layers.cmake
                          -P ${SOURCE_DIR}/cmake/check_layers.cmake
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(expected STREQUAL "pass")
    if(NOT rc EQUAL 0)
      set(failures "${failures}\n${name}: failed: ${err}" PARENT_SCOPE)
    endif()
  elseif(rc EQUAL 0)
    set(failures "${failures}\n${name}: passed, expected: ${expected}" PARENT_SCOPE)
  elseif(NOT err MATCHES "${expected}")
    set(failures "${failures}\n${name}: failed without \"${expected}\": ${err}" PARENT_SCOPE)
  endif()
endfunction()

set(chain "set(folders src/a src/b src/c)\nset(deps_src/a src/b)\nset(deps_src/b src/c)\nset(deps_src/c)\n")

check_case(direct pass "${chain}" FILES src/a/x.cpp "#include \"b/y.h\"" src/b/y.h "")
check_case(through_another pass "${chain}" FILES src/a/x.h "#include \"c/z.h\"" src/c/z.h "")
check_case(outside_the_folders pass "${chain}"
           FILES src/c/z.cpp "#include \"tests/t.h\"\n#include <vector>\n#include \"gone.h\"" tests/t.h "")
check_case(upward "src/c/z.cpp includes a/x.h, but src/c does not depend on src/a" "${chain}"
           FILES src/c/z.cpp "#include \"c/z.h\"\n#include \"a/x.h\"" src/a/x.h "" src/c/z.h "")
check_case(indented_upward "src/b/y.h includes a/x.h" "${chain}"
           FILES src/b/y.h "  #  include \"a/x.h\"" src/a/x.h "")
check_case(from_the_tree_root "src/a/x.cpp includes config/k.h, but src/a does not depend on config"
           "set(folders src/a config)\nset(deps_src/a)\nset(deps_config src/a)\n"
           FILES src/a/x.cpp "#include \"config/k.h\"" config/k.h "")
check_case(cycle "dependency cycle: src/b -> src/c -> src/b"
           "set(folders src/a src/b src/c)\nset(deps_src/a src/b)\nset(deps_src/b src/c)\nset(deps_src/c src/b)\n")
check_case(self "dependency cycle: src/a -> src/a" "set(folders src/a)\nset(deps_src/a src/a)\n")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
