# The desktop as the tests of windows see it from outside: one header, one implementation
# per platform.
if(WIN32)
  set(_desktop_platform desktop_windows.cpp)
else()
  set(_desktop_platform desktop_linux.cpp)
endif()
add_library(desktop_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${_desktop_platform})
target_include_directories(desktop_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(desktop_test_support PUBLIC dep::gtest)
if(NOT WIN32)
  find_package(X11 REQUIRED)
  target_link_libraries(desktop_test_support PRIVATE X11::X11 X11::Xext)
endif()
