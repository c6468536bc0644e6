# The native Linux agent under Xvfb against the development server (included from
# CMakeLists.txt with ${port} set).

# The same agent as version 1.0.0.5, offered by the update test.
agent_variant(agent_next DIR agent-1.0.0.5 APP_VERSION 1.0.0.5)

# Makes system queries fail at start, for the fault cases (test_faults.py).
add_library(fault_shim MODULE fault_shim.c)
target_link_libraries(fault_shim PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(fault_shim PROPERTIES PREFIX "" C_VISIBILITY_PRESET default)

set(native_args --native
  --fault-shim $<TARGET_FILE:fault_shim>
  --agent $<TARGET_FILE:agent>
  --agent-next ${CMAKE_CURRENT_BINARY_DIR}/agent-1.0.0.5/agent
  --agent-trial ${CMAKE_CURRENT_BINARY_DIR}/agent-trial/agent
  --agent-unreachable ${CMAKE_CURRENT_BINARY_DIR}/agent-unreachable/agent
  --agent-crash-in-swap ${CMAKE_CURRENT_BINARY_DIR}/agent-crash-in-swap/agent
  --agent-supervised ${CMAKE_CURRENT_BINARY_DIR}/agent-supervised/agent
  --agent-keyed ${CMAKE_CURRENT_BINARY_DIR}/agent-keyed/agent
  --release-key ${release_key}/release.sec
  --next-key ${release_key}/next.sec)
e2e_cases(e2e_native test_agent.py ARGS ${native_args} CASES ${e2e_agent_cases})

# The trial of an update: an old agent with a trial of 10 s and a report every 5 s, and a
# new version whose server does not exist, so that it never comes up. They watch processes
# and files, not memory accesses, so the sanitizer builds leave them to the plain one.
if(NOT AGENT_SANITIZE)
  agent_variant(agent_trial DIR agent-trial TRIAL_SECONDS 10 REPORT_MAX_AGE_SECONDS 5)
  agent_variant(agent_unreachable DIR agent-unreachable
    APP_VERSION 1.0.0.5 BASE_URL http://127.0.0.1:9)
  e2e_cases(e2e_native test_update_trial.py ARGS ${native_args} CASES ${e2e_trial_cases}
    test_the_old_agent_killed_during_the_trial
    test_a_version_on_trial_whose_locks_fail_still_takes_the_name
    test_a_logoff_at_any_step_leaves_a_version_that_works
    test_after_a_rollback_a_good_offer_is_installed
    test_a_checksum_that_is_no_sha256_downloads_nothing[empty]
    test_a_checksum_that_is_no_sha256_downloads_nothing[short]
    test_a_checksum_that_is_no_sha256_downloads_nothing[long]
    test_a_checksum_that_is_no_sha256_downloads_nothing[not-hex]
    test_a_300_mib_download_is_not_held_in_memory
    test_an_installation_others_may_write_is_not_updated[folder]
    test_an_installation_others_may_write_is_not_updated[executable])
  e2e_cases(e2e_native test_no_panel.py ARGS ${native_args} CASES ${e2e_no_panel_cases})
endif()

# The supervisor: restarts, faults and runaways.
if(NOT AGENT_SANITIZE)
  e2e_cases(e2e_native test_supervisor.py ARGS ${native_args} CASES ${e2e_supervisor_cases})
endif()

# Queries that fail at start or keep failing. A sanitizer's runtime must come first in
# the process, before any preloaded library: the plain build runs them.
if(NOT AGENT_SANITIZE)
  e2e_cases(e2e_native test_faults.py ARGS ${native_args} CASES
    test_a_query_that_fails_at_start_only_delays_the_first_report
    test_disks_that_never_read_let_the_report_go_after_the_maximum_age)
endif()

# The same agent on an OpenGL 1.1 context: the canvas's fixed-function back-end.
e2e_cases(e2e_native test_old_gl.py ARGS ${native_args} CASES
  test_on_opengl_1_1_the_agent_reports_lives_and_draws_the_panel
  test_where_the_shaders_do_not_link_the_fixed_function_back_end_draws_the_panel)

# A close request from another process ends the agent; the next start works.
e2e_cases(e2e_native test_close.py ARGS ${native_args} CASES
  test_a_close_request_ends_the_agent_and_the_next_start_reports_and_draws)

# The keyed build (CMakeLists.txt) against signatures made for other things and with the
# next key.
if(NOT AGENT_SANITIZE)
  e2e_cases(e2e_native test_signatures.py ARGS ${native_args} CASES ${e2e_signature_cases})
endif()
