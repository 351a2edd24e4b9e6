# The modem-status client (the RIL client C API) is built into commonkit.
file(GLOB modemstat_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(commonkit PRIVATE ${modemstat_sources})
target_include_directories(commonkit PRIVATE ${CMAKE_CURRENT_LIST_DIR})
