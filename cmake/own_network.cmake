# The tests that serve or dial port 1986 of 127.0.0.1, each in a network of
# its own where the system allows it, so that `ctest -j` runs them side by
# side; where it does not, they hold the lock "port1986" and run one at a time
# on the machine's own port 1986.
#
# KELVANOR_OWN_NETWORK chooses:
#   AUTO  each ctest run asks the launcher (own_network --check) once, when it
#         reads the tests, and gives the tests a network of their own or the
#         lock accordingly; it then works the same for root, for a user with
#         user namespaces, and where neither is allowed (a container, say)
#   ON    always a network of its own: a test fails when it cannot have one
#   OFF   never: the lock, as on a system without network namespaces
#
# The functions, for trees that build the tests:
#   kelvanor_port_gtests(TARGET [gtest_discover_tests arguments...])
#       gtest_discover_tests for a binary whose tests need the port
#   kelvanor_port_test(NAME COMMAND command... [PROPERTIES properties...])
#       add_test for one command that needs the port
#
# The launcher, testing/own_network.cpp, runs the test command; in a test
# run by ctest, KELVANOR_OWN_NETWORK=on or off in the environment tells it
# what ctest decided.

set(KELVANOR_OWN_NETWORK AUTO CACHE STRING
    "Tests that need port 1986 run each in a network of its own: AUTO, ON or OFF")
set_property(CACHE KELVANOR_OWN_NETWORK PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${KELVANOR_OWN_NETWORK}" kelvanor_own_network)
if(NOT kelvanor_own_network MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "KELVANOR_OWN_NETWORK is ${KELVANOR_OWN_NETWORK}: AUTO, ON or OFF")
endif()
# Network namespaces are Linux's; a cross build runs its tests elsewhere. The
# launcher is built on Linux whatever the choice: scripts/test runs games
# through it too.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  # The arena's own way to a network of its own, built in without the rest of
  # the arena: the launcher needs no library of it.
  add_executable(own_network testing/own_network.cpp arena/platform/own_network_linux.cpp)
  target_include_directories(own_network PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(own_network PRIVATE kelvanor_warnings)
else()
  set(kelvanor_own_network OFF)
endif()

set(kelvanor_own_network_script ${CMAKE_CURRENT_LIST_DIR}/own_network_tests.cmake)

# Quotes each argument for a CTest script, generator expressions left to
# file(GENERATE).
function(kelvanor_ctest_quote out)
  set(quoted "")
  foreach(argument IN LISTS ARGN)
    string(APPEND quoted " [==[${argument}]==]")
  endforeach()
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# Writes the CTest script that settles, when ctest reads the tests, whether
# the tests in the list named by `list_variable` run in networks of their own
# or under the lock; `before` is what the script does first (adding tests).
function(kelvanor_own_network_include name list_variable before)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/own_network_${name}.cmake)
  file(GENERATE OUTPUT ${file} CONTENT
"${before}set(kelvanor_own_network_launcher [==[$<TARGET_FILE:own_network>]==])
set(kelvanor_own_network_tests \${${list_variable}})
include([==[${kelvanor_own_network_script}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(kelvanor_port_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  if(kelvanor_own_network STREQUAL "OFF")
    gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS}
      PROPERTIES RESOURCE_LOCK port1986 ${arg_PROPERTIES})
    return()
  endif()
  get_property(count TARGET ${target} PROPERTY KELVANOR_PORT_TEST_LISTS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY KELVANOR_PORT_TEST_LISTS ${count})
  set(list kelvanor_port_tests_${target}_${count})
  set(properties ${arg_PROPERTIES})
  if(kelvanor_own_network STREQUAL "ON")
    list(APPEND properties ENVIRONMENT_MODIFICATION KELVANOR_OWN_NETWORK=set:on)
  endif()
  # gtest_discover_tests puts the target's test launcher (CMake 3.29) or, in
  # earlier versions, its emulator before every test's command, and reads it
  # when called: it is set for this call alone. The discovery itself runs
  # through the launcher as well, which then needs no network of its own.
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    set(launcher_property TEST_LAUNCHER)
  else()
    set(launcher_property CROSSCOMPILING_EMULATOR)
  endif()
  get_property(saved TARGET ${target} PROPERTY ${launcher_property})
  set_property(TARGET ${target} PROPERTY ${launcher_property} $<TARGET_FILE:own_network>)
  gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS} TEST_LIST ${list}
    PROPERTIES ${properties})
  set_property(TARGET ${target} PROPERTY ${launcher_property} ${saved})
  add_dependencies(${target} own_network)
  if(kelvanor_own_network STREQUAL "AUTO")
    kelvanor_own_network_include(${target}_${count} ${list} "")
  endif()
endfunction()

function(kelvanor_port_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;PROPERTIES")
  if(kelvanor_own_network STREQUAL "OFF")
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK port1986 ${arg_PROPERTIES})
    return()
  endif()
  if(kelvanor_own_network STREQUAL "ON")
    add_test(NAME ${name} COMMAND own_network ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES}
      ENVIRONMENT_MODIFICATION KELVANOR_OWN_NETWORK=set:on)
    return()
  endif()
  # CTest reads a directory's included scripts before its add_test lines, so
  # the test is added by the script that then settles its network.
  kelvanor_ctest_quote(command $<TARGET_FILE:own_network> ${arg_COMMAND})
  kelvanor_ctest_quote(properties ${arg_PROPERTIES})
  kelvanor_ctest_quote(quoted_name ${name})
  set(before "add_test(${quoted_name}${command})\n")
  if(arg_PROPERTIES)
    string(APPEND before "set_tests_properties(${quoted_name} PROPERTIES${properties})\n")
  endif()
  string(APPEND before "set(kelvanor_port_test_${name} ${quoted_name})\n")
  kelvanor_own_network_include(test_${name} kelvanor_port_test_${name} "${before}")
endfunction()
