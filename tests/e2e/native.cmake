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

# The same agent on an OpenGL 1.1 context: the canvas's fixed-function back-end.
add_test(NAME e2e_native.test_on_opengl_1_1_the_agent_reports_lives_and_draws_the_panel
  COMMAND ${AGENT_PYTHON} -m pytest -q -p no:cacheprovider
    ${CMAKE_CURRENT_SOURCE_DIR}/test_old_gl.py --native
    --agent $<TARGET_FILE:agent>
    --port ${port}
    --artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
set_tests_properties(e2e_native.test_on_opengl_1_1_the_agent_reports_lives_and_draws_the_panel
  PROPERTIES TIMEOUT 600 RESOURCE_LOCK agent_base_url)
