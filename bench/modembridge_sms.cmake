# modembridge: decode throughput of a mixed corpus of received CDMA messages
# and GSM PDUs, against copying the same bytes, measured in the same run.
if(TARGET modembridge_smscodec)
  add_executable(modembridge_sms_bench ${CMAKE_CURRENT_LIST_DIR}/modembridge_sms_bench.cpp)
  target_link_libraries(modembridge_sms_bench PRIVATE modembridge_smscodec commonkit platform benchmark::benchmark
    hr_warnings)
endif()
