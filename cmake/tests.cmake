# Helpers shared by the unit tests: temporary folders, running as an
# ordinary user.
add_library(talvenix_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/support/unprivileged.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/support/forked.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/support/freezer.cpp)
target_include_directories(talvenix_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(talvenix_test_support PUBLIC GTest::gtest)

# Unit tests: one executable per folder under tests/unit.
file(GLOB unit_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*)
foreach(dir ${unit_dirs})
  if(IS_DIRECTORY ${dir})
    get_filename_component(name ${dir} NAME)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(sources)
      add_executable(unit_${name} ${sources})
      # Each folder links only its own library (plus the test backend); the
      # tests of src/main link every library of the shell.
      if(name STREQUAL "main")
        set(module talvenix_shell)
      else()
        set(module talvenix_${name})
      endif()
      target_link_libraries(unit_${name} PRIVATE ${module} talvenix_host_testing talvenix_test_support GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(unit_${name} PRIVATE TALVENIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
      set(test_env "")
      if(TALVENIX_SANITIZE)
        set(test_env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
      endif()
      # Parameterised tests are named by their suite's name generator alone:
      # the printed value (raw bytes for a struct) would change every run.
      gtest_discover_tests(unit_${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES NO_PRETTY_TYPES PROPERTIES LABELS unit ENVIRONMENT "${test_env}")
    endif()
  endif()
endforeach()

# The update tests build their fixtures (archives, signatures) with the
# libraries directly.
if(TARGET unit_update)
  target_link_libraries(unit_update PRIVATE PkgConfig::CURL PkgConfig::SODIUM PkgConfig::ARCHIVE)
endif()

# The build's dependency check, over small trees with a cycle, an include
# against the dependencies, and sound ones.
add_test(NAME layers_check
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/layers_check
                 -P ${CMAKE_SOURCE_DIR}/tests/cmake/check_layers_test.cmake)
set_tests_properties(layers_check PROPERTIES LABELS unit)

if(TALVENIX_E2E AND NOT TALVENIX_SANITIZE)
  include(${CMAKE_SOURCE_DIR}/tests/e2e/tests.cmake)
endif()
