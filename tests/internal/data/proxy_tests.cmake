# The proxy setting's rules (the requests through a real proxy are tested with api).
agent_add_test(proxy_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/proxy_rules_test.cpp LIBS proxy)
