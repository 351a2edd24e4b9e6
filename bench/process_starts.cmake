# Program starts beside the running driver: what each start and end of
# provisioner, radioprobe and handsetkit leaves behind in the handset (resident
# memory, descriptors, mapped objects), per start, over 1000 starts; the
# example program, which loads nothing, is the baseline of the same run.
if(TARGET radiocore AND TARGET provisioner AND TARGET radioprobe AND TARGET handsetkit AND TARGET orloapi)
  add_executable(process_starts_bench ${CMAKE_CURRENT_LIST_DIR}/process_starts_bench.cpp
                                      ${PROJECT_SOURCE_DIR}/handsetkit/tests/arbitrator.cpp)
  target_link_libraries(process_starts_bench PRIVATE platform commonkit orloapi linkwarden_messages
                                                     benchmark::benchmark hr_warnings)
  target_link_options(process_starts_bench PRIVATE -Wl,--no-as-needed)
  target_include_directories(process_starts_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/rilproxy/tests
                                                          ${PROJECT_SOURCE_DIR}/handsetkit/tests)
  add_dependencies(process_starts_bench radiocore modembridge provisioner radioprobe handsetkit ExampleProg
                                        dialogpack_module orloapi_module_library)
endif()
