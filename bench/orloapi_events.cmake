# The simulated module under a flood: a backlog of queued events drained, in
# events per second, for backlogs of 1k (the baseline), 10k and 100k.
add_executable(orloapi_events_bench ${CMAKE_CURRENT_LIST_DIR}/orloapi_events_bench.cpp)
target_link_libraries(orloapi_events_bench PRIVATE orloapi orloapi_exports platform benchmark::benchmark hr_warnings)
