# flashloader: a whole download into the simulated module over the USB host
# stack, against framing the same requests and chunking the same image bytes
# without the USB path, measured in the same run (bytes per second).
if(TARGET flashloader AND TARGET flashloader_core)
  add_executable(flashloader_bench ${CMAKE_CURRENT_LIST_DIR}/flashloader_bench.cpp)
  target_link_libraries(flashloader_bench PRIVATE flashloader_core orloapi platform benchmark::benchmark hr_warnings)
  add_dependencies(flashloader_bench flashloader)
endif()
