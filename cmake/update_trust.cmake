# The rule that keeps the self-update trustworthy. For a server beyond this machine, a
# build must carry a release key (or anyone who can answer in the server's place, a
# TLS-inspecting proxy included, could install any program on every desktop) and must
# speak https (or anyone on the way could read the inventory and put a false support
# number on every panel). Each has an opt-out by name. A server on this machine (the
# development server) needs neither.
include_guard(GLOBAL)

# agent_update_trust_error(<out> <base-url> <update-key>
#                          [ALLOW_UNSIGNED_UPDATES <bool>] [ALLOW_PLAIN_HTTP <bool>]
#                          [WARNINGS <var>])
# Sets <out> to the reason the settings are refused, or to "" when they are fine. With
# WARNINGS, <var> receives the list of opt-outs that take effect, one text each.
function(agent_update_trust_error out base_url key)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "ALLOW_UNSIGNED_UPDATES;ALLOW_PLAIN_HTTP;WARNINGS" "")
  set(${out} "" PARENT_SCOPE)
  set(warnings "")
  if(arg_WARNINGS)
    set(${arg_WARNINGS} "" PARENT_SCOPE)
  endif()

  # One key, or the current and the next one separated by a comma.
  if(NOT key STREQUAL "")
    string(REPLACE "," ";" keys "${key}")
    list(LENGTH keys count)
    if(count GREATER 2 OR key MATCHES "(^,|,,|,$)")
      set(${out} "UpdateKey holds one public key, or two separated by a comma (the current and the next), got '${key}'" PARENT_SCOPE)
      return()
    endif()
    foreach(one IN LISTS keys)
      string(LENGTH "${one}" length)
      if(NOT one MATCHES "^[A-Za-z0-9+/]+$" OR NOT length EQUAL 56)
        set(${out} "UpdateKey must be the base64 line of a minisign public key (56 characters, the second line of minisign.pub), or two such lines separated by a comma, got '${one}'" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()

  string(TOLOWER "${base_url}" url)
  if(NOT url MATCHES "^(https?)://([^/?#]*)")
    return()  # not http at all: refused elsewhere
  endif()
  set(scheme "${CMAKE_MATCH_1}")
  set(authority "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^.*@" "" authority "${authority}")
  if(authority MATCHES "^\\[([^]]*)\\]")
    set(host "${CMAKE_MATCH_1}")
  else()
    string(REGEX REPLACE ":.*$" "" host "${authority}")
  endif()
  if(host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$" OR host STREQUAL "::1" OR
     host STREQUAL "localhost")
    return()
  endif()

  if(key STREQUAL "")
    if(NOT arg_ALLOW_UNSIGNED_UPDATES)
      set(${out} "BaseUrl '${base_url}' is a server beyond this machine and UpdateKey is empty: whoever answers in the server's place (a TLS-inspecting proxy included) could install any program on every desktop. Set UpdateKey to the public key your releases are signed with (see README, Releasing), or configure with -DAllowUnsignedUpdates=ON to install unsigned updates." PARENT_SCOPE)
      return()
    endif()
    list(APPEND warnings "AllowUnsignedUpdates=ON: this build installs any update its server '${host}' offers, unsigned")
  endif()
  if(scheme STREQUAL "http")
    if(NOT arg_ALLOW_PLAIN_HTTP)
      set(${out} "BaseUrl '${base_url}' is plain http to '${host}', which is not this machine: anyone on the way could read the inventory and change what every panel shows. Use an https BaseUrl, or configure with -DAllowPlainHttp=ON." PARENT_SCOPE)
      return()
    endif()
    list(APPEND warnings "AllowPlainHttp=ON: this build sends its reports to '${host}' over plain http, readable and changeable on the way")
  endif()
  if(arg_WARNINGS)
    set(${arg_WARNINGS} "${warnings}" PARENT_SCOPE)
  endif()
endfunction()
