# radiocore: one modem event from ModemNotifyCallback to a client's fetched
# notification, against the bare host-layer handoff, measured in the same run.
if(TARGET radiocore_core)
  add_executable(radiocore_notify_bench ${CMAKE_CURRENT_LIST_DIR}/radiocore_notify_bench.cpp)
  target_link_libraries(radiocore_notify_bench PRIVATE radiocore_core benchmark::benchmark hr_warnings)
endif()
