# The native Linux agent under Xvfb against the development server (included from
# CMakeLists.txt with ${port} set).

# The same agent as version 1.0.0.5, offered by the update test.
agent_variant(agent_next DIR agent-1.0.0.5 SETTINGS -DAppVersion=1.0.0.5 TARGETS agent)

set(cases
  test_start_up_reports_once_with_the_document_and_headers
  test_panel_sits_in_the_top_right_corner
  test_settings_grow_and_shrink_the_panel
  test_update_replaces_the_file_keeping_its_mode_and_restarts
  test_missing_machine_id_is_fatal
  test_missing_os_release_is_fatal_after_the_identity_line
  test_without_standard_error_the_log_goes_to_a_file)
foreach(case IN LISTS cases)
  add_test(NAME e2e_native.${case}
    COMMAND ${AGENT_PYTHON} -m pytest -q -p no:cacheprovider
      ${CMAKE_CURRENT_SOURCE_DIR}/test_agent_linux.py -k ${case}
      --native
      --agent $<TARGET_FILE:agent>
      --agent-next ${CMAKE_CURRENT_BINARY_DIR}/agent-1.0.0.5/agent
      --port ${port}
      --artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
  set_tests_properties(e2e_native.${case} PROPERTIES TIMEOUT 600 RESOURCE_LOCK agent_base_url)
endforeach()

# The trial of an update: an old agent with a trial of 10 s and a report every 5 s, and a
# new version whose server does not exist, so that it never comes up. The agents on trial
# are variants, built without sanitizers, so the sanitizer builds leave this to the plain
# one.
if(NOT AGENT_SANITIZE)
agent_variant(agent_trial DIR agent-trial
  SETTINGS -DTrialSeconds=10 -DReportMaxAgeSeconds=5 TARGETS agent)
agent_variant(agent_unreachable DIR agent-unreachable
  SETTINGS -DAppVersion=1.0.0.5 -DBaseUrl=http://127.0.0.1:9 TARGETS agent)
foreach(case
    test_a_version_that_exits_at_once_is_rolled_back
    test_a_version_that_never_comes_up_is_rolled_back
    test_when_the_old_agent_is_killed_during_the_trial_the_new_one_carries_on
    test_an_updated_agent_without_standard_error_logs_to_its_file
    test_a_checksum_that_is_no_sha256_downloads_nothing
    test_a_300_mib_download_is_not_held_in_memory)
  add_test(NAME e2e_native.${case}
    COMMAND ${AGENT_PYTHON} -m pytest -q -p no:cacheprovider
      ${CMAKE_CURRENT_SOURCE_DIR}/test_update_trial.py -k ${case}
      --native
      --agent $<TARGET_FILE:agent>
      --agent-next ${CMAKE_CURRENT_BINARY_DIR}/agent-1.0.0.5/agent
      --agent-trial ${CMAKE_CURRENT_BINARY_DIR}/agent-trial/agent
      --agent-unreachable ${CMAKE_CURRENT_BINARY_DIR}/agent-unreachable/agent
      --port ${port}
      --artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
  set_tests_properties(e2e_native.${case} PROPERTIES TIMEOUT 600 RESOURCE_LOCK agent_base_url)
endforeach()
endif()

# The same agent on an OpenGL 1.1 context: the canvas's fixed-function back-end.
add_test(NAME e2e_native.test_on_opengl_1_1_the_agent_reports_lives_and_draws_the_panel
  COMMAND ${AGENT_PYTHON} -m pytest -q -p no:cacheprovider
    ${CMAKE_CURRENT_SOURCE_DIR}/test_old_gl.py --native
    --agent $<TARGET_FILE:agent>
    --port ${port}
    --artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
set_tests_properties(e2e_native.test_on_opengl_1_1_the_agent_reports_lives_and_draws_the_panel
  PROPERTIES TIMEOUT 600 RESOURCE_LOCK agent_base_url)

# The keyed build (CMakeLists.txt) against signatures made for other things and with the
# next key.
if(NOT AGENT_SANITIZE)
  add_test(NAME e2e_native.signatures
    COMMAND ${AGENT_PYTHON} -m pytest -q -p no:cacheprovider
      ${CMAKE_CURRENT_SOURCE_DIR}/test_signatures.py
      --native
      --agent $<TARGET_FILE:agent>
      --agent-next ${CMAKE_CURRENT_BINARY_DIR}/agent-1.0.0.5/agent
      --agent-keyed ${CMAKE_CURRENT_BINARY_DIR}/agent-keyed/agent
      --release-key ${release_key}/release.sec
      --next-key ${release_key}/next.sec
      --port ${port}
      --artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
  set_tests_properties(e2e_native.signatures PROPERTIES TIMEOUT 900
    RESOURCE_LOCK agent_base_url)
endif()
