# usbmodem: received QMUX frames read and routed, against copying the same
# bytes, measured in the same run (frames per second).
if(TARGET usbmodem)
  add_executable(usbmodem_qmi_bench ${CMAKE_CURRENT_LIST_DIR}/usbmodem_qmi_bench.cpp)
  target_link_libraries(usbmodem_qmi_bench PRIVATE usbmodem platform benchmark::benchmark hr_warnings)
endif()
