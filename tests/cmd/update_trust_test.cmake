# The configure-time rule for BaseUrl and UpdateKey, case by case.
#   cmake -P update_trust_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/update_trust.cmake)

set(key "RWTuMMqoY/Hv5pIndTawW2fMuYOzM0lk9raaZxA4CAUkKTD626kgTtX3")
# base-url|key|expected (ok or refused)
set(cases
  "http://127.0.0.1:8765||ok"
  "http://127.0.0.1:8765/||ok"
  "http://127.10.0.2||ok"
  "http://localhost:8080||ok"
  "http://LocalHost||ok"
  "http://[::1]:8765||ok"
  "http://user:pw@127.0.0.1:80/x||ok"
  "https://agents.example.org||ok"
  "https://10.0.0.1:8443||ok"
  "http://agents.example.org||refused"
  "HTTP://agents.example.org||refused"
  "http://10.0.0.1:8765||refused"
  "http://128.0.0.1||refused"
  "http://127.0.0.1.example.org||refused"
  "http://localhost.example.org||refused"
  "http://127.0.0.1@evil.example.org||refused"
  "http://[::2]||refused"
  "http://agents.example.org|${key}|ok"
  "https://agents.example.org|not a key|refused"
  "https://agents.example.org|${key}x|refused"
  "http://127.0.0.1:8765|RWTu|refused")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 url)
  list(GET parts 1 key_value)
  list(GET parts 2 expected)
  agent_update_trust_error(reason "${url}" "${key_value}")
  if(reason)
    set(got refused)
  else()
    set(got ok)
  endif()
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "BaseUrl '${url}' UpdateKey '${key_value}': expected ${expected}, got ${got} ${reason}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
agent_update_trust_error(reason "http://agents.example.org" "")
if(NOT reason MATCHES "https" OR NOT reason MATCHES "UpdateKey")
  message(SEND_ERROR "the refusal does not say how to fix it: ${reason}")
endif()
if(failures)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
