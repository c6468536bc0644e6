# Resource-use harness for the overlay host: a host drawing one rectangle and four
# lines of text, and a bare GLFW window that only clears at the same frame rate.
# Run each under /usr/bin/time -v for the same time (see overlay_host.cpp).
include(${PROJECT_SOURCE_DIR}/cmake/embed.cmake)
agent_embed(roboto_font SYMBOL RobotoRegular FILE ${AGENT_FONT_FILE})

add_executable(overlay_host overlay_host.cpp)
target_link_libraries(overlay_host PRIVATE exdraw windows_display roboto_font)

add_executable(overlay_bare_glfw overlay_bare_glfw.cpp)
target_link_libraries(overlay_bare_glfw PRIVATE exdraw_glfw exdraw_gl dep::glfw)
