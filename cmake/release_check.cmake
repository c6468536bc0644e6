# cmake -DProjectCode=.. -DAppVersion=.. -DBaseUrl=.. -DUpdateKey=.. [-DAllowPlainHttp=ON]
#   -P release_check.cmake
# The configure step's own checks of these settings, run before a release builds
# anything. Fails with the configure step's message. The calls below must stay as
# CMakeLists.txt makes them (the same arguments and opt-in variables).
include(${CMAKE_CURRENT_LIST_DIR}/settings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/update_trust.cmake)

agent_settings_error(error "${ProjectCode}" "${AppVersion}" "${BaseUrl}")
if(NOT error)
  agent_update_trust_error(error "${BaseUrl}" "${UpdateKey}"
    ALLOW_UNSIGNED_UPDATES "${AllowUnsignedUpdates}" ALLOW_PLAIN_HTTP "${AllowPlainHttp}")
endif()
if(error)
  # The reason unwrapped on a line of its own, for the caller to show.
  message(NOTICE "refused: ${error}")
  message(FATAL_ERROR "settings refused")
endif()
