# radiocore: a voice dial through the RIL proxy on the simulated module, from
# RIL_Dial to the connected notification at the client, against the bare
# host-layer handoff, measured in the same run.
if(TARGET radiocore AND TARGET orloapi)
  add_executable(radiocore_call_bench ${CMAKE_CURRENT_LIST_DIR}/radiocore_call_bench.cpp)
  target_link_libraries(radiocore_call_bench PRIVATE platform commonkit orloapi benchmark::benchmark hr_warnings)
  # The simulated module stays loaded for the whole run, as in the handset.
  target_link_options(radiocore_call_bench PRIVATE -Wl,--no-as-needed)
  add_dependencies(radiocore_call_bench radiocore modembridge)
endif()
