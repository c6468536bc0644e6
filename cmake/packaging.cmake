# Installable packages of the agent, all at the top of the build directory:
#   windows: target msi -> agent.msi (per-user Windows Installer package, wixl) and
#            target msi_machine -> agent-machine.msi (per-machine package)
#   linux:   target deb -> quorvel-agent_<AppVersion>_<arch>.deb (dpkg-deb)
# All are part of the default build, so that the tests always find them.

# agent_msi(<target> <agent-target> <version> <out.msi> [MACHINE]): the package of one
# agent executable, per user or with MACHINE per machine.
function(agent_msi target agent version out)
  cmake_parse_arguments(PARSE_ARGV 4 arg "MACHINE" "" "")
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

if(WIN32)
  set(AGENT_MSI ${PROJECT_BINARY_DIR}/agent.msi)
  agent_msi(msi agent ${AppVersion} ${AGENT_MSI})
  set(AGENT_MACHINE_MSI ${PROJECT_BINARY_DIR}/agent-machine.msi)
  agent_msi(msi_machine agent ${AppVersion} ${AGENT_MACHINE_MSI} MACHINE)
elseif(NOT AGENT_SANITIZE)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _deb_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(AGENT_DEB ${PROJECT_BINARY_DIR}/quorvel-agent_${AppVersion}_${_deb_arch}.deb)
  add_custom_command(OUTPUT ${AGENT_DEB}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-deb.sh $<TARGET_FILE:agent> ${AppVersion}
      ${AGENT_DEB}
    DEPENDS agent ${PROJECT_SOURCE_DIR}/scripts/build-deb.sh
      ${PROJECT_SOURCE_DIR}/resources/linux/quorvel-agent.desktop
      ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
    COMMENT "Building the Debian package"
    VERBATIM)
  add_custom_target(deb ALL DEPENDS ${AGENT_DEB})
endif()
