# radiocore: the driver toolbox's queue handoff against the host layer's bare
# event handoff, measured in the same run.
if(TARGET radiocore_toolbox)
  add_executable(radiocore_bench ${CMAKE_CURRENT_LIST_DIR}/radiocore_bench.cpp)
  target_link_libraries(radiocore_bench PRIVATE radiocore_toolbox platform benchmark::benchmark hr_warnings)
endif()
