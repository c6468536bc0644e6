# Google Benchmark: one report exchange with the development server on loopback.
if(TARGET dep::benchmark AND NOT WIN32)
  add_executable(exchange_bench ${CMAKE_CURRENT_LIST_DIR}/exchange_report_bench.cpp)
  target_link_libraries(exchange_bench PRIVATE api data dep::benchmark dep::json)
  target_compile_definitions(exchange_bench PRIVATE
    AGENT_TEST_SERVERS_SCRIPT="${PROJECT_SOURCE_DIR}/tools/devserver/test-servers.sh")
endif()
