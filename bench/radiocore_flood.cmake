# radiocore: one client's request while another client floods the driver,
# against the same request with no flood, measured in the same run.
if(TARGET radiocore)
  add_executable(radiocore_flood_bench ${CMAKE_CURRENT_LIST_DIR}/radiocore_flood_bench.cpp)
  target_link_libraries(radiocore_flood_bench PRIVATE platform commonkit benchmark::benchmark hr_warnings)
  add_dependencies(radiocore_flood_bench radiocore)
endif()
