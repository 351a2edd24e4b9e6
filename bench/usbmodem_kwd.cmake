# usbmodem: IP packets through the packet device "KWD1" to the simulated
# module and its echo back to the stack, against the same copies of the
# packet's bytes without the driver, measured in the same run (packets per
# second).
if(TARGET usbmodem AND TARGET orloapi)
  add_executable(usbmodem_kwd_bench ${CMAKE_CURRENT_LIST_DIR}/usbmodem_kwd_bench.cpp)
  target_link_libraries(usbmodem_kwd_bench PRIVATE platform orloapi benchmark::benchmark hr_warnings)
  target_link_options(usbmodem_kwd_bench PRIVATE -Wl,--no-as-needed)
  get_filename_component(usbmodem_kwd_bench_config ${CMAKE_CURRENT_LIST_DIR}/../config/handset.reg ABSOLUTE)
  target_compile_definitions(usbmodem_kwd_bench PRIVATE USBMODEM_HANDSET_CONFIG="${usbmodem_kwd_bench_config}")
  add_dependencies(usbmodem_kwd_bench usbmodem)
endif()
