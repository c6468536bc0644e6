# Installable packages of the agent, all at the top of the build directory:
#   windows: target msi -> agent.msi (per-user Windows Installer package, wixl) and
#            target msi_machine -> agent-machine.msi (per-machine package)
#   linux:   target deb -> quorvel-agent_<AppVersion>_<arch>.deb (dpkg-deb)
# A package puts the agent on machines and into sessions of people who never built it, so
# only an agent that takes signed updates alone is packaged, unless the build names
# AllowUnsignedUpdates: without UpdateKey an agent installs whatever answers at its
# BaseUrl, and even for a server on this machine any user of it may take that port. Then
# the targets are part of the default build; otherwise building one fails, saying why.

# agent_package_refusal(<out> <update-key> <allow-unsigned-updates>): why a package of an
# agent with this key is refused, or "".
function(agent_package_refusal out key allow)
  set(${out} "" PARENT_SCOPE)
  if(key STREQUAL "" AND NOT allow)
    set(${out} "not built: an agent without UpdateKey would install any update that whoever answers at its server's address offers. Configure with -DUpdateKey=<the release public key> (see README, Releasing), or name -DAllowUnsignedUpdates=ON for a package that takes unsigned updates." PARENT_SCOPE)
  endif()
endfunction()

# A package target that, when built, says why it is not made and fails. A package that an
# earlier configuration of this folder made goes too.
function(_agent_refused_package target out why)
  file(REMOVE ${out})
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -E echo "${out} ${why}"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endfunction()

# agent_msi(<target> <agent-target> <version> <out.msi> [MACHINE] UPDATE_KEY <key>
#           [ALLOW_UNSIGNED_UPDATES <bool>]): the package of one agent executable, per user
# or with MACHINE per machine; <key> is the UpdateKey that agent was built with.
function(agent_msi target agent version out)
  cmake_parse_arguments(PARSE_ARGV 4 arg "MACHINE" "UPDATE_KEY;ALLOW_UNSIGNED_UPDATES" "")
  agent_package_refusal(why "${arg_UPDATE_KEY}" "${arg_ALLOW_UNSIGNED_UPDATES}")
  if(why)
    _agent_refused_package(${target} ${out} "${why}")
    return()
  endif()
  set(option)
  set(wxs ${PROJECT_SOURCE_DIR}/resources/windows/agent.wxs)
  if(arg_MACHINE)
    set(option --machine)
    set(wxs ${PROJECT_SOURCE_DIR}/resources/windows/agent-machine.wxs)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-msi.sh ${option} $<TARGET_FILE:${agent}>
      ${version} ${out}
    DEPENDS ${agent} ${PROJECT_SOURCE_DIR}/scripts/build-msi.sh ${wxs}
      ${PROJECT_SOURCE_DIR}/src/internal/app/api/update/detail/update_files.h
    COMMENT "Building ${out}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

# agent_deb(<target> <agent-target> <version> <out.deb> UPDATE_KEY <key>
#           [ALLOW_UNSIGNED_UPDATES <bool>]): the Debian package of one agent executable.
function(agent_deb target agent version out)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "UPDATE_KEY;ALLOW_UNSIGNED_UPDATES" "")
  agent_package_refusal(why "${arg_UPDATE_KEY}" "${arg_ALLOW_UNSIGNED_UPDATES}")
  if(why)
    _agent_refused_package(${target} ${out} "${why}")
    return()
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-deb.sh $<TARGET_FILE:${agent}> ${version}
      ${out}
    DEPENDS ${agent} ${PROJECT_SOURCE_DIR}/scripts/build-deb.sh
      ${PROJECT_SOURCE_DIR}/resources/linux/quorvel-agent.desktop
      ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
    COMMENT "Building ${out}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

agent_package_refusal(_package_refusal "${UpdateKey}" "${AllowUnsignedUpdates}")
if(_package_refusal AND NOT AGENT_SANITIZE)
  message(STATUS "Packages ${_package_refusal}")
endif()
set(_trust UPDATE_KEY "${UpdateKey}" ALLOW_UNSIGNED_UPDATES "${AllowUnsignedUpdates}")
if(WIN32)
  set(AGENT_MSI ${PROJECT_BINARY_DIR}/agent.msi)
  agent_msi(msi agent ${AppVersion} ${AGENT_MSI} ${_trust})
  set(AGENT_MACHINE_MSI ${PROJECT_BINARY_DIR}/agent-machine.msi)
  agent_msi(msi_machine agent ${AppVersion} ${AGENT_MACHINE_MSI} MACHINE ${_trust})
elseif(NOT AGENT_SANITIZE)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE AGENT_DEB_ARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(AGENT_DEB ${PROJECT_BINARY_DIR}/quorvel-agent_${AppVersion}_${AGENT_DEB_ARCH}.deb)
  agent_deb(deb agent ${AppVersion} ${AGENT_DEB} ${_trust})
endif()
