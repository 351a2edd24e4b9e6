# smstext: a provisioning WAP push of 430 KB whose WBXML body makes 200 000
# string-table references, decoded - against one pass over the same bytes,
# measured in the same run (bytes per second).
if(TARGET smstext_codec)
  add_executable(smstext_wbxml_bench ${CMAKE_CURRENT_LIST_DIR}/smstext_wbxml_bench.cpp)
  target_link_libraries(smstext_wbxml_bench PRIVATE smstext_codec commonkit platform benchmark::benchmark
    hr_warnings)
endif()
