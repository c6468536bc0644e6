# The user's proxy setting and its rules (ReadProxySetting, GetProxy).
agent_require(curl)
add_library(proxy STATIC ${CMAKE_CURRENT_LIST_DIR}/proxy.cpp)
target_link_libraries(proxy PUBLIC base sys PRIVATE dep::curl)
