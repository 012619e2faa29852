# End-to-end tests: each tests/e2e/test_*.py is one ctest test, run with
# python3 -m unittest from this folder so that it finds harness.py.
# The system's interpreter, whose packages tools/dev installs with apt-get, and
# the one the shell's fixture server runs with; a per-user Python first on
# PATH could lack them. -DPython3_EXECUTABLE=... chooses another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The framework's probe program: test_host_*.py drive it instead of the shell.
add_executable(host_probe ${CMAKE_CURRENT_LIST_DIR}/probe/host_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/probe/ui_watch.cpp)
target_link_libraries(host_probe PRIVATE talvenix_host_gtk)

# Minisign keys and signatures for the update tests, made with libsodium.
add_executable(update_signer ${CMAKE_CURRENT_LIST_DIR}/signer/update_signer.cpp)
target_link_libraries(update_signer PRIVATE PkgConfig::SODIUM)

# The shell with replaceable updater settings, for the update tests.
include(${CMAKE_CURRENT_LIST_DIR}/testcfg/testcfg.cmake)

if(Python3_Interpreter_FOUND)
  file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
  foreach(script ${e2e_scripts})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME e2e_${name}
             COMMAND ${Python3_EXECUTABLE} -m unittest -v ${name}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    # Each test has its own Xvfb, HOME and bundle, so they may run side by
    # side; WebKit is heavy, hence the processor count. A skipped test proved
    # nothing, so a skip fails the run.
    set_tests_properties(e2e_${name} PROPERTIES
      ENVIRONMENT "TALVENIX_BUILD_DIR=${CMAKE_BINARY_DIR};TALVENIX_PROBE=$<TARGET_FILE:host_probe>;TALVENIX_SIGNER=$<TARGET_FILE:update_signer>;PYTHONDONTWRITEBYTECODE=1"
      FAIL_REGULAR_EXPRESSION "skipped="
      LABELS e2e
      TIMEOUT 300
      PROCESSORS 3
      COST 100)
  endforeach()
  # On a fresh checkout ctest knows no durations: the end-to-end suites start
  # first, the two longest before the rest, and the unit tests fill the gaps.
  set_tests_properties(e2e_test_update e2e_test_supervision PROPERTIES COST 200)
endif()
