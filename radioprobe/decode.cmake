# radioprobe's decoding of results and notifications, its waits and simulated
# notifications: a static library without window code, linked by the program
# and its tests.
add_library(radioprobe_decode STATIC ${CMAKE_CURRENT_LIST_DIR}/src/decode.cpp)
target_include_directories(radioprobe_decode PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(radioprobe_decode PUBLIC platform PRIVATE hr_warnings)

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  hr_test(radioprobe_decode_test LABELS radioprobe
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/decode_test.cpp
    LIBS radioprobe_decode platform)
endif()

# libFuzzer target over the result and notification decoders (clang, HR_FUZZ=ON).
if(HR_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(radioprobe_decode_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/decode_fuzz.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/decode.cpp)
  target_include_directories(radioprobe_decode_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
  target_compile_options(radioprobe_decode_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined)
  target_link_options(radioprobe_decode_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(radioprobe_decode_fuzz PRIVATE platform hr_warnings)
  hr_fuzz_run(radioprobe_decode_fuzz CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/decode_corpus)
endif()
