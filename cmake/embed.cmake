# agent_embed(<target> SYMBOL <name> FILE <path>)
# Compiles a file's bytes into a static library <target>. Code includes
# "embedded/<name>.h" and calls embedded::<name>(), which returns the bytes as a
# std::span<const unsigned char>. The source is regenerated when the file changes.
# Calling it again for an existing target does nothing, so several directories can
# ask for the same file.
include_guard(GLOBAL)

# The panel's font (fonts-roboto-unhinted), embedded by the program and the tests.
set(AGENT_FONT_FILE /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  CACHE FILEPATH "The TrueType font compiled into the program")

set(AGENT_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_generate.cmake)

function(agent_embed target)
  cmake_parse_arguments(E "" "SYMBOL;FILE" "" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  if(NOT E_SYMBOL OR NOT E_FILE)
    message(FATAL_ERROR "agent_embed(${target}) needs SYMBOL and FILE")
  endif()
  if(NOT EXISTS ${E_FILE})
    message(FATAL_ERROR "agent_embed(${target}): ${E_FILE} does not exist")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/embedded/${target})
  set(header ${dir}/embedded/${E_SYMBOL}.h)
  set(source ${dir}/${E_SYMBOL}.cpp)
  file(MAKE_DIRECTORY ${dir}/embedded)
  file(WRITE ${header}.tmp
    "#pragma once\n#include <span>\nnamespace embedded {\n"
    "// The bytes of ${E_FILE}.\nstd::span<const unsigned char> ${E_SYMBOL}();\n}\n")
  file(COPY_FILE ${header}.tmp ${header} ONLY_IF_DIFFERENT)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${E_FILE} -DOUTPUT=${source} -DSYMBOL=${E_SYMBOL}
            -P ${AGENT_EMBED_SCRIPT}
    DEPENDS ${E_FILE} ${AGENT_EMBED_SCRIPT}
    COMMENT "Embedding ${E_FILE}"
    VERBATIM)
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
