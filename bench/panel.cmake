# Google Benchmark: one frame of the panel's drawing, for the sample answer and hostile
# ones (see panel_frame_bench.cpp). Needs a display.
if(TARGET dep::benchmark AND NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/embed.cmake)
  agent_embed(roboto_font SYMBOL RobotoRegular FILE ${AGENT_FONT_FILE})
  add_executable(panel_frame_bench ${CMAKE_CURRENT_LIST_DIR}/panel_frame_bench.cpp)
  target_link_libraries(panel_frame_bench PRIVATE widget_paint exdraw_gl windows_display
    roboto_font dep::benchmark dep::glfw)
endif()
