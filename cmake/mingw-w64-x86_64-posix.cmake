# Cross-compiles for 64-bit Windows with the posix-threads flavour of mingw-w64,
# and runs the results under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# The Windows-side libraries built by scripts/windows-deps.sh.
if(DEFINED ENV{QUORVEL_CACHE})
  set(_quorvel_cache "$ENV{QUORVEL_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_quorvel_cache "$ENV{XDG_CACHE_HOME}/quorvel-agent")
else()
  set(_quorvel_cache "$ENV{HOME}/.cache/quorvel-agent")
endif()
set(QUORVEL_WINDEPS "${_quorvel_cache}/windeps/current" CACHE PATH "Windows-side dependency prefix")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${QUORVEL_WINDEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
