# The configure-time rule for BaseUrl, UpdateKey and their opt-outs, case by case.
#   cmake -P update_trust_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/update_trust.cmake)

set(key "RWTuMMqoY/Hv5pIndTawW2fMuYOzM0lk9raaZxA4CAUkKTD626kgTtX3")
set(next "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3")
# base-url|key|opt-outs (U: AllowUnsignedUpdates, P: AllowPlainHttp)|expected
set(cases
  # this machine: neither a key nor https is needed
  "http://127.0.0.1:8765|||ok"
  "http://127.0.0.1:8765/|||ok"
  "http://127.10.0.2|||ok"
  "http://localhost:8080|||ok"
  "http://LocalHost|||ok"
  "http://[::1]:8765|||ok"
  "http://user:pw@127.0.0.1:80/x|||ok"
  "https://127.0.0.1:8443|||ok"
  "http://127.0.0.1:8765|${key}||ok"
  # beyond it: a key and https
  "https://agents.example.org|${key}||ok"
  "https://agents.example.org|${key},${next}||ok"
  "https://10.0.0.1:8443|${key}||ok"
  "https://agents.example.org|||refused"
  "https://10.0.0.1:8443|||refused"
  "http://agents.example.org|${key}||refused"
  "http://agents.example.org|||refused"
  "HTTP://agents.example.org|||refused"
  "http://10.0.0.1:8765|||refused"
  "http://128.0.0.1|||refused"
  "http://127.0.0.1.example.org|||refused"
  "http://localhost.example.org|||refused"
  "http://127.0.0.1@evil.example.org|||refused"
  "https://127.0.0.1@evil.example.org|||refused"
  "http://[::2]|||refused"
  # opting out, each by its own name
  "https://agents.example.org||U|ok"
  "https://agents.example.org||P|refused"
  "http://agents.example.org|${key}|P|ok"
  "http://agents.example.org|${key}|U|refused"
  "http://agents.example.org||U|refused"
  "http://agents.example.org||P|refused"
  "http://agents.example.org||UP|ok"
  # keys that are not keys
  "https://agents.example.org|not a key||refused"
  "https://agents.example.org|${key}x||refused"
  "http://127.0.0.1:8765|RWTu||refused"
  "https://agents.example.org|${key},||refused"
  "https://agents.example.org|,${key}||refused"
  "https://agents.example.org|${key},,${next}||refused"
  "https://agents.example.org|${key}, ${next}||refused"
  "https://agents.example.org|${key},${next},${key}||refused")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 url)
  list(GET parts 1 key_value)
  list(GET parts 2 opt_outs)
  list(GET parts 3 expected)
  set(unsigned OFF)
  set(plain OFF)
  if(opt_outs MATCHES "U")
    set(unsigned ON)
  endif()
  if(opt_outs MATCHES "P")
    set(plain ON)
  endif()
  agent_update_trust_error(reason "${url}" "${key_value}"
    ALLOW_UNSIGNED_UPDATES ${unsigned} ALLOW_PLAIN_HTTP ${plain} WARNINGS warnings)
  if(reason)
    set(got refused)
  else()
    set(got ok)
  endif()
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "BaseUrl '${url}' UpdateKey '${key_value}' opt-outs '${opt_outs}': expected ${expected}, got ${got} ${reason}")
    math(EXPR failures "${failures} + 1")
  endif()
  # An opt-out that takes effect is said out loud; nothing is said where none is needed.
  if(got STREQUAL "ok")
    list(LENGTH warnings said)
    set(needed 0)
    if(NOT url MATCHES "(127\\.0|127\\.10|localhost|LocalHost|::1)")
      if(key_value STREQUAL "")
        math(EXPR needed "${needed} + 1")
      endif()
      if(url MATCHES "^http:")
        math(EXPR needed "${needed} + 1")
      endif()
    endif()
    if(NOT said EQUAL needed)
      message(SEND_ERROR "BaseUrl '${url}' opt-outs '${opt_outs}': expected ${needed} warning(s), got '${warnings}'")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
# Each refusal names what to fix.
agent_update_trust_error(reason "https://agents.example.org" "")
if(NOT reason MATCHES "UpdateKey" OR NOT reason MATCHES "AllowUnsignedUpdates")
  message(SEND_ERROR "the refusal without a key does not say how to fix it: ${reason}")
  math(EXPR failures "${failures} + 1")
endif()
agent_update_trust_error(reason "http://agents.example.org" "${key}")
if(NOT reason MATCHES "https" OR NOT reason MATCHES "AllowPlainHttp")
  message(SEND_ERROR "the refusal of plain http does not say how to fix it: ${reason}")
  math(EXPR failures "${failures} + 1")
endif()
if(failures)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
