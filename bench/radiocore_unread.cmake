# radiocore: one client's answer and event while another client holds 100,000
# unread answers, against the same with none held, measured in the same run.
if(TARGET radiocore_core)
  add_executable(radiocore_unread_bench ${CMAKE_CURRENT_LIST_DIR}/radiocore_unread_bench.cpp)
  target_link_libraries(radiocore_unread_bench PRIVATE radiocore_core benchmark::benchmark hr_warnings)
endif()
