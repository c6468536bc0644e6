# How the tests that run an agent against the development server keep apart. The agents of
# a build are made for one server port (BaseUrl). Where this machine lets a test have a
# network namespace of its own (as root), each such test gets one, with its own loopback,
# and they run side by side; elsewhere they take turns on the machine's port.
#
# agent_isolated_test(<name> [LOCK <resource>] [PROPERTIES <key value...>] COMMAND <...>)
# LOCK: a resource that the test shares with others even in a namespace of its own.
set(AGENT_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
execute_process(COMMAND unshare -n /bin/sh ${AGENT_TEST_SUPPORT_DIR}/own_network.sh true
  RESULT_VARIABLE agent_netns_result OUTPUT_QUIET ERROR_QUIET)
if(agent_netns_result EQUAL 0)
  set(AGENT_TEST_NETNS ON)
  message(STATUS "end-to-end tests: a network namespace each, side by side")
else()
  set(AGENT_TEST_NETNS OFF)
  message(STATUS "end-to-end tests: no network namespaces here (not root?), one at a time")
endif()

function(agent_isolated_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LOCK" "PROPERTIES;COMMAND")
  set(locks ${arg_LOCK})
  if(AGENT_TEST_NETNS)
    add_test(NAME ${name} COMMAND unshare -n /bin/sh
      ${AGENT_TEST_SUPPORT_DIR}/own_network.sh ${arg_COMMAND})
  else()
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    list(APPEND locks agent_base_url)
  endif()
  if(locks)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
  # Before the unit tests, which are short and then fill the gaps: a fresh build tree has
  # no record of the tests' times, and one long test started last would run on alone.
  set_tests_properties(${name} PROPERTIES COST 100)
  if(arg_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
