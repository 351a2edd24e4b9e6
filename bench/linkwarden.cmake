# linkwarden: a driver notification's road to linkwarden's window handler
# (RIL proxy, the program's RIL client, the send to its window) against the
# proxy's own delivery to a bare callback, measured in the same run.
if(TARGET linkwarden_core AND TARGET radiocore AND TARGET orloapi)
  add_executable(linkwarden_bench ${CMAKE_CURRENT_LIST_DIR}/linkwarden_bench.cpp)
  target_link_libraries(linkwarden_bench PRIVATE linkwarden_core platform commonkit orloapi benchmark::benchmark
                                                 hr_warnings)
  # The simulated module stays loaded for the whole run, as in the handset.
  target_link_options(linkwarden_bench PRIVATE -Wl,--no-as-needed)
  target_include_directories(linkwarden_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/rilproxy/tests)
  add_dependencies(linkwarden_bench radiocore modembridge dialogpack_module)
endif()
