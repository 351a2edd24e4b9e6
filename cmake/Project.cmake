# Shared build settings for every deliverable.

add_library(hr_warnings INTERFACE)
target_compile_options(hr_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

if(HR_SANITIZE)
  add_compile_options(-fsanitize=${HR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${HR_SANITIZE})
endif()

# hr_module(<target> <module name>): a shared object that the host loader finds by its
# system module name (e.g. "OrloApi" for "OrloApi.dll") in the module folder.
function(hr_module target name)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${HR_MODULE_DIR})
endfunction()

# hr_test(<name> LABELS <labels...> SOURCES <files...> LIBS <libs...>)
function(hr_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main hr_warnings)
  # A list inside PROPERTIES must keep its semicolons escaped, or every label
  # after the first would be read as a property name.
  string(REPLACE ";" "\\;" labels "${T_LABELS}")
  # Each test runs in a process of its own, beside others: give each its own
  # handset root, so that no two share a log file or saved files.
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}"
    ENVIRONMENT "HANDSET_ROOT=${CMAKE_BINARY_DIR}/test-roots/${name}-%p" DISCOVERY_TIMEOUT 60)
endfunction()
