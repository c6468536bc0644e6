# Google Benchmark: encoding a typical document, and one Update on this system.
if(TARGET dep::benchmark)
  add_executable(inventory_bench ${CMAKE_CURRENT_LIST_DIR}/inventory_bench.cpp)
  target_link_libraries(inventory_bench PRIVATE data dep::benchmark)
endif()
# Google Benchmark is not built for Windows: a plain program times Update there.
if(WIN32)
  add_executable(inventory_update_timing ${CMAKE_CURRENT_LIST_DIR}/inventory_update_timing.cpp)
  target_link_libraries(inventory_update_timing PRIVATE data)
endif()
# One full local inventory printed as the document: the agent's side of
# bench/compare_inventory.sh.
add_executable(inventory_once ${CMAKE_CURRENT_LIST_DIR}/inventory_once.cpp)
target_link_libraries(inventory_once PRIVATE data)
