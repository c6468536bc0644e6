# The agent's executables. Everything but the build-time settings is compiled once, into
# the libraries; the settings are one generated source per executable. So the main agent
# and every variant a test needs (another version, server, key or time) are the same
# objects linked with another small settings source.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/settings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/update_trust.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/delay_imports.cmake)

# A setting as the body of a C string literal.
function(_agent_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# agent_settings_source(<file> BASE_URL <url> PROJECT_CODE <code> APP_VERSION <version>
#   UPDATE_KEY <key> REPORT_MAX_AGE_SECONDS <n> TRIAL_SECONDS <n>
#   [ALLOW_UNSIGNED_UPDATES <bool>] [ALLOW_PLAIN_HTTP <bool>] [TEST_CRASH_IN_SWAP]
#   [RESTART_PAUSE_MS <n>] [RESTART_PAUSE_LONGEST_MS <n>] [CPU_GUARD_SECONDS <n>])
# The last three are the supervisor's times, given only by test variants (1 s, 5 min and
# 60 s otherwise).
# Checks the settings by the rules of the main build, stops the configure step with the
# same error when one is refused, and writes <file>, the settings' source.
# TEST_CRASH_IN_SWAP, for test variants only (tests/e2e): the panel's process crashes
# with an access violation (SIGSEGV) right before its first buffer swap, as a broken
# graphics driver does. The crash is in the settings source alone, so no other build
# carries it.
function(agent_settings_source file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TEST_CRASH_IN_SWAP"
    "BASE_URL;PROJECT_CODE;APP_VERSION;UPDATE_KEY;REPORT_MAX_AGE_SECONDS;TRIAL_SECONDS;ALLOW_UNSIGNED_UPDATES;ALLOW_PLAIN_HTTP;RESTART_PAUSE_MS;RESTART_PAUSE_LONGEST_MS;CPU_GUARD_SECONDS"
    "")
  foreach(time RESTART_PAUSE_MS:1000 RESTART_PAUSE_LONGEST_MS:300000 CPU_GUARD_SECONDS:60)
    string(REPLACE ":" ";" time "${time}")
    list(GET time 0 name)
    list(GET time 1 default)
    if(NOT DEFINED arg_${name} OR arg_${name} STREQUAL "")
      set(arg_${name} ${default})
    endif()
    if(NOT arg_${name} MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "${name} must be a positive number, got '${arg_${name}}'")
    endif()
    set(AGENT_${name} ${arg_${name}})
  endforeach()
  agent_settings_error(error "${arg_PROJECT_CODE}" "${arg_APP_VERSION}" "${arg_BASE_URL}")
  if(error)
    message(FATAL_ERROR "${error}")
  endif()
  if(NOT arg_REPORT_MAX_AGE_SECONDS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "ReportMaxAgeSeconds must be a positive number, got '${arg_REPORT_MAX_AGE_SECONDS}'")
  endif()
  if(NOT arg_TRIAL_SECONDS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "TrialSeconds must be a positive number, got '${arg_TRIAL_SECONDS}'")
  endif()
  agent_update_trust_error(error "${arg_BASE_URL}" "${arg_UPDATE_KEY}"
    ALLOW_UNSIGNED_UPDATES "${arg_ALLOW_UNSIGNED_UPDATES}" ALLOW_PLAIN_HTTP "${arg_ALLOW_PLAIN_HTTP}"
    WARNINGS warnings)
  if(error)
    message(FATAL_ERROR "${error}")
  endif()
  foreach(warning IN LISTS warnings)
    message(WARNING "${warning}")
  endforeach()

  _agent_c_string(AGENT_C_BASE_URL "${arg_BASE_URL}")
  _agent_c_string(AGENT_C_PROJECT_CODE "${arg_PROJECT_CODE}")
  _agent_c_string(AGENT_C_APP_VERSION "${arg_APP_VERSION}")
  _agent_c_string(AGENT_C_UPDATE_KEY "${arg_UPDATE_KEY}")
  set(AGENT_REPORT_MAX_AGE_SECONDS ${arg_REPORT_MAX_AGE_SECONDS})
  set(AGENT_TRIAL_SECONDS ${arg_TRIAL_SECONDS})
  set(AGENT_TEST_HOOKS "")
  set(AGENT_TEST_BEFORE_SWAP nullptr)
  if(arg_TEST_CRASH_IN_SWAP)
    # Through a pointer the compiler cannot see is null: a real access violation, not a
    # trap instruction in its place.
    set(AGENT_TEST_HOOKS "namespace {\nint* volatile crashTarget = nullptr;\nvoid crashInSwap() { *crashTarget = 1; }\n}  // namespace")
    set(AGENT_TEST_BEFORE_SWAP crashInSwap)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/src/buildinfo.cpp.in ${file} @ONLY)
endfunction()

# agent_executable(<target> SETTINGS <source> VERSION <version> OUTPUT_DIRECTORY <dir>
#   [FAULTS <source>])
# The agent, named agent(.exe) in <dir>: the entry point and the libraries linked with
# the settings <source> (from agent_settings_source); on Windows with its version
# resource, for <version>, beside <source>. FAULTS: a test variant's faults that its
# worker makes on request (src/cmd/faults.h); the shipped agent links none.
function(agent_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SETTINGS;VERSION;OUTPUT_DIRECTORY;FAULTS" "")
  if(NOT arg_FAULTS)
    set(arg_FAULTS ${PROJECT_SOURCE_DIR}/src/cmd/no_faults.cpp)
  endif()
  add_executable(${target} ${arg_SETTINGS} ${arg_FAULTS})
  # The settings' own object comes first, so the libraries' default settings
  # (the buildinfo library) are never pulled in beside it.
  target_link_libraries(${target} PRIVATE agent_main app sys)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME agent
    RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  if(WIN32)
    get_filename_component(dir ${arg_SETTINGS} DIRECTORY)
    set(AppVersion ${arg_VERSION})
    string(REPLACE "." "," AGENT_VERSION_COMMAS "${arg_VERSION}")
    configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${dir}/version.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/version.rc)
    # A GUI-subsystem program: no console window.
    # Sections page-aligned in the file too: Wine then maps the image instead of reading
    # it whole into memory, and only the pages in use are resident.
    target_link_options(${target} PRIVATE -mwindows -Wl,--file-alignment,4096)
    # Its system DLLs are loaded when first called (delay_imports.cmake).
    target_link_directories(${target} BEFORE PRIVATE ${AGENT_DELAY_IMPORTS_DIR})
    target_link_libraries(${target} PRIVATE ${AGENT_DELAY_IMPORTS_DATA} delayimp)
  endif()
endfunction()
