# radiocore: one request's round trip through the RIL proxy and the driver,
# against the bare host-layer handoff, measured in the same run.
if(TARGET radiocore)
  add_executable(radiocore_request_bench ${CMAKE_CURRENT_LIST_DIR}/radiocore_request_bench.cpp)
  target_link_libraries(radiocore_request_bench PRIVATE platform commonkit benchmark::benchmark hr_warnings)
  add_dependencies(radiocore_request_bench radiocore)
endif()
