# The rules for the build-time settings, shared by the configure step and by
# scripts/release.sh (through cmake/release_check.cmake), so that a release is refused
# early for exactly what the build would refuse later.
include_guard(GLOBAL)

# agent_settings_error(<out> <project-code> <app-version> <base-url>)
# Sets <out> to what is wrong with the settings, or to "" when they are fine.
function(agent_settings_error out code version base_url)
  set(${out} "" PARENT_SCOPE)
  string(LENGTH "${code}" length)
  if(NOT length EQUAL 4)
    set(${out} "ProjectCode must have four characters, got '${code}'" PARENT_SCOPE)
  elseif(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    set(${out} "AppVersion must be four numbers separated by dots, got '${version}'" PARENT_SCOPE)
  elseif(NOT base_url MATCHES "^https?://.+")
    set(${out} "BaseUrl must be an absolute http or https URL, got '${base_url}'" PARENT_SCOPE)
  endif()
endfunction()
