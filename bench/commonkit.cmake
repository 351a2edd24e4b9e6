# commonkit: log lines per second through the shared queue to the log file,
# against the same lines written straight to a file, measured in the same run.
if(TARGET commonkit)
  add_executable(commonkit_bench ${CMAKE_CURRENT_LIST_DIR}/commonkit_bench.cpp)
  target_link_libraries(commonkit_bench PRIVATE commonkit platform benchmark::benchmark hr_warnings)
endif()
