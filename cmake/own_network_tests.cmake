# Read by ctest (see own_network.cmake) after it has added the tests named in
# kelvanor_own_network_tests: each runs in a network of its own when the
# launcher kelvanor_own_network_launcher can have one here, or else holds the
# lock port1986. The launcher is asked once per ctest run.

if(NOT DEFINED kelvanor_own_network_available)
  set(kelvanor_own_network_available FALSE)
  set(kelvanor_own_network_why "the launcher is not built")
  if(EXISTS "${kelvanor_own_network_launcher}")
    execute_process(COMMAND "${kelvanor_own_network_launcher}" --check
      RESULT_VARIABLE kelvanor_own_network_status
      OUTPUT_QUIET ERROR_VARIABLE kelvanor_own_network_why ERROR_STRIP_TRAILING_WHITESPACE)
    if(kelvanor_own_network_status EQUAL 0)
      set(kelvanor_own_network_available TRUE)
    endif()
  endif()
  if(NOT kelvanor_own_network_available)
    message("the tests of port 1986 run one at a time: ${kelvanor_own_network_why}")
  endif()
endif()

if(kelvanor_own_network_tests)
  if(kelvanor_own_network_available)
    set_tests_properties(${kelvanor_own_network_tests} PROPERTIES
      ENVIRONMENT_MODIFICATION "KELVANOR_OWN_NETWORK=set:on")
  else()
    set_tests_properties(${kelvanor_own_network_tests} PROPERTIES
      RESOURCE_LOCK port1986 ENVIRONMENT_MODIFICATION "KELVANOR_OWN_NETWORK=set:off")
  endif()
endif()
