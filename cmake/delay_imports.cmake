# Windows: the agent's system DLLs beyond kernel32, advapi32 and the C runtime are
# delay-loaded, each when its first function is called. The supervisor (the same
# executable) calls none of them, so under Wine it does not load the graphics, COM, TLS
# and Kerberos libraries that these DLLs bring (22 MiB resident against 8 MiB without).
# Made at configure time from the toolchain's import libraries: lib<dll>.a of the same
# names in a folder searched first, and the originals linked last for their data (GUIDs).
include_guard(GLOBAL)
set(AGENT_DELAYED_DLLS bcrypt crypt32 gdi32 iphlpapi netapi32 ole32 oleaut32 secur32 shell32
  user32 version ws2_32)
set(AGENT_DELAY_IMPORTS_DIR ${PROJECT_BINARY_DIR}/delay-imports)
set(AGENT_DELAY_IMPORTS_DATA)
if(WIN32)
  find_program(AGENT_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
  find_program(AGENT_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  file(MAKE_DIRECTORY ${AGENT_DELAY_IMPORTS_DIR})
  foreach(dll IN LISTS AGENT_DELAYED_DLLS)
    find_library(AGENT_IMPORT_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
    list(APPEND AGENT_DELAY_IMPORTS_DATA ${AGENT_IMPORT_${dll}})
    set(lib ${AGENT_DELAY_IMPORTS_DIR}/lib${dll}.a)
    if(EXISTS ${lib} AND NOT ${AGENT_IMPORT_${dll}} IS_NEWER_THAN ${lib})
      continue()
    endif()
    execute_process(COMMAND ${AGENT_NM} -g --defined-only ${AGENT_IMPORT_${dll}}
      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[0-9a-f]+ I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
    foreach(line IN LISTS imports)
      string(REGEX REPLACE "^[0-9a-f]+ I __imp_" "" name "${line}")
      string(APPEND def "${name}\n")
    endforeach()
    file(WRITE ${AGENT_DELAY_IMPORTS_DIR}/${dll}.def "${def}")
    execute_process(COMMAND ${AGENT_DLLTOOL} -d ${AGENT_DELAY_IMPORTS_DIR}/${dll}.def
      -D ${dll}.dll -y ${lib} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
