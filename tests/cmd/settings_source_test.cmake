# Every executable's settings source (the agent's and each test variant's) is checked by
# the same rules, and refused with the same error, before anything is written:
#   cmake -P settings_source_test.cmake            runs the cases
#   cmake -DCASE=<i> -P settings_source_test.cmake  runs case <i> alone (in a child)
cmake_minimum_required(VERSION 3.25)
set(PROJECT_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../..)
include(${PROJECT_SOURCE_DIR}/cmake/executable.cmake)

set(key "RWTuMMqoY/Hv5pIndTawW2fMuYOzM0lk9raaZxA4CAUkKTD626kgTtX3")
# base-url|project-code|version|key|report-max-age|trial|expected text of the error ("" = none)
set(cases
  "http://127.0.0.1:8765|QRVL|1.0.0.5||5|10|"
  "http://127.0.0.1:8765|QRV|1.0.0.5||5|10|ProjectCode must have four characters, got 'QRV'"
  "http://127.0.0.1:8765|QRVL|1.0.5||5|10|AppVersion must be four numbers separated by dots, got '1.0.5'"
  "ftp://127.0.0.1|QRVL|1.0.0.5||5|10|BaseUrl must be an absolute http or https URL, got 'ftp://127.0.0.1'"
  "http://127.0.0.1:8765|QRVL|1.0.0.5||0|10|ReportMaxAgeSeconds must be a positive number, got '0'"
  "http://127.0.0.1:8765|QRVL|1.0.0.5||5|ten|TrialSeconds must be a positive number, got 'ten'"
  "http://127.0.0.1:8765|QRVL|1.0.0.5|${key},|5|10|UpdateKey holds one public key, or two separated by a comma"
  "http://agents.example.org|QRVL|1.0.0.5|${key}|5|10|is plain http to 'agents.example.org'"
  "https://agents.example.org|QRVL|1.0.0.5||5|10|is a server beyond this machine and UpdateKey is empty")

if(DEFINED CASE)
  list(GET cases ${CASE} case)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 url)
  list(GET fields 1 code)
  list(GET fields 2 version)
  list(GET fields 3 update_key)
  list(GET fields 4 max_age)
  list(GET fields 5 trial)
  agent_settings_source(${OUT} BASE_URL "${url}" PROJECT_CODE "${code}" APP_VERSION "${version}"
    UPDATE_KEY "${update_key}" REPORT_MAX_AGE_SECONDS "${max_age}" TRIAL_SECONDS "${trial}")
  return()
endif()

set(work ${CMAKE_CURRENT_BINARY_DIR}/settings_source_test)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET cases ${i} case)
  string(REGEX REPLACE "^.*\\|" "" expected "${case}")
  set(out ${work}/${i}/buildinfo.cpp)
  file(REMOVE_RECURSE ${work}/${i})
  execute_process(COMMAND ${CMAKE_COMMAND} -DCASE=${i} -DOUT=${out} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
  if(expected STREQUAL "")
    file(READ ${out} written)
    if(NOT status EQUAL 0 OR NOT written MATCHES "AppVersion\\[\\] = \"1\\.0\\.0\\.5\"" OR
       NOT written MATCHES "TrialSeconds = 10;")
      message(SEND_ERROR "case ${i} '${case}': expected a settings source, got exit ${status}: ${output}")
    endif()
  else()
    string(FIND "${output}" "${expected}" at)
    if(status EQUAL 0 OR at EQUAL -1 OR EXISTS ${out})
      message(SEND_ERROR "case ${i} '${case}': expected the error '${expected}', got exit ${status}: ${output}")
    endif()
  endif()
endforeach()
