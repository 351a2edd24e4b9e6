# Shared build settings for every deliverable.

add_library(hr_warnings INTERFACE)
target_compile_options(hr_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers -Werror
  # At -O3 gcc reports overlaps and out-of-bounds copies inside the standard
  # library's own string and vector code that cannot happen; in that build they
  # stay warnings.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow>)

# Every process loads its own instance of a module (the loader copies a module
# for a second process). gcc would make a module's inline variables and
# template statics "unique" symbols, which the dynamic linker binds to one
# definition across all instances (and which keep a module from ever being
# unloaded): each instance keeps its own.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-gnu-unique)
endif()

if(HR_SANITIZE)
  add_compile_options(-fsanitize=${HR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${HR_SANITIZE})
endif()

# What a program of a sanitizer build tells its sanitizer (see the source).
add_library(hr_sanitizer_support INTERFACE)
if(HR_SANITIZE MATCHES "thread")
  target_sources(hr_sanitizer_support INTERFACE ${CMAKE_CURRENT_LIST_DIR}/tsan_suppressions.cpp)
elseif(HR_SANITIZE MATCHES "address")
  target_sources(hr_sanitizer_support INTERFACE ${CMAKE_CURRENT_LIST_DIR}/asan_options.cpp)
endif()

# hr_module(<target> <module name>): a shared object that the host loader finds by its
# system module name (e.g. "OrloApi" for "OrloApi.dll") in the module folder.
# A module's own references bind to its own definitions (-Bsymbolic), so that
# each process's instance of it uses its own globals.
function(hr_module target name)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${HR_MODULE_DIR})
  get_target_property(options ${target} LINK_OPTIONS)
  if(NOT options MATCHES "Bsymbolic")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  endif()
  # The handset's own modules (a test's are left out) are what a booted handset
  # may load by name: the handset executable is built with all of them.
  get_target_property(sources ${target} SOURCES)
  if(NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests(/|$)" AND NOT "${sources}" MATCHES "/tests/"
     AND NOT target MATCHES "test")
    set_property(GLOBAL APPEND PROPERTY HR_HANDSET_MODULES ${target})
  endif()
endfunction()

# hr_reads_module_data(<test>): the test links a module and reads the module's
# data by name. Compiled as position-independent code it reads the module's
# own objects; compiled as an executable it would read copies of them that the
# executable keeps (copy relocations), which the module, bound to itself, never
# sees.
function(hr_reads_module_data target)
  target_compile_options(${target} PRIVATE -fPIC)
endfunction()

# hr_test(<name> LABELS <labels...> SOURCES <files...> LIBS <libs...>)
function(hr_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main hr_warnings
    hr_sanitizer_support)
  # A test program's own sources make up most of what the test command
  # compiles; in the default build they are compiled at -O1 with line tables
  # only, which about halves their compile time (the code under test keeps
  # the build's flags).
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${name} PRIVATE -O1 -g1)
  endif()
  # Each test runs in a process of its own, beside others: give each its own
  # handset root, so that no two share a log file or saved files. The labels
  # are a list, which gtest_discover_tests' PROPERTIES would flatten into
  # separate words (losing every label after the first and the environment),
  # so both are set by a script of our own, read after the discovered list.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${props}"
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\"\n"
    "    ENVIRONMENT \"HANDSET_ROOT=${CMAKE_BINARY_DIR}/test-roots/${name}-%p\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props}")
endfunction()

# hr_own_root(<var> <name>): the start of a test command that runs the rest of
# it with a folder of its own under the build folder's test roots (as each
# test program's handset root): "@ROOT@" among the command's arguments stands
# for it (cmake/own_root.sh).
function(hr_own_root var name)
  set(${var} sh ${PROJECT_SOURCE_DIR}/cmake/own_root.sh ${CMAKE_BINARY_DIR}/test-roots/${name} PARENT_SCOPE)
endfunction()

# hr_fuzz_run(<target> [CORPUS <folders...>] [ARGS <options...>]): a libFuzzer
# target of the fuzz build (HR_FUZZ) joins `fuzz_targets`, which builds them
# all, and a CTest test (label "fuzz") runs it for HR_FUZZ_SECONDS on its
# corpus, so that no target rots between fuzzing sessions. New inputs go to a
# folder of the build tree, never to the checked-in corpus; a crash leaves its
# input beside them.
set(HR_FUZZ_SECONDS 4 CACHE STRING "Seconds each fuzz target runs under ctest -L fuzz")
function(hr_fuzz_run target)
  cmake_parse_arguments(F "" "" "CORPUS;ARGS" ${ARGN})
  set(run ${CMAKE_BINARY_DIR}/fuzz-runs/${target})
  file(MAKE_DIRECTORY ${run}/corpus)
  add_test(NAME ${target}_run
    COMMAND ${target} -max_total_time=${HR_FUZZ_SECONDS} -artifact_prefix=${run}/ ${F_ARGS} ${run}/corpus ${F_CORPUS}
    WORKING_DIRECTORY ${run})
  set_tests_properties(${target}_run PROPERTIES LABELS fuzz)
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${target})
endfunction()

# hr_late_test(<name> LABELS ... SOURCES ... LIBS ... INCLUDES ... NEEDS <targets...>): a test of an
# area built before the deliverables it runs with (the host layer's end-to-end tests need the radio
# driver and the bridge). It is defined once every folder is known, and only when each target in
# NEEDS exists; it depends on them, so that the modules it loads are built. Relative paths are
# taken from the calling folder.
function(hr_late_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS;INCLUDES;NEEDS" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
  list(TRANSFORM T_INCLUDES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL hr_late_test_define
       [[${name}]] [[${T_LABELS}]] [[${T_SOURCES}]] [[${T_LIBS}]] [[${T_INCLUDES}]] [[${T_NEEDS}]])")
endfunction()

function(hr_late_test_define name labels sources libs includes needs)
  foreach(target IN LISTS needs)
    if(NOT TARGET ${target})
      return()
    endif()
  endforeach()
  hr_test(${name} LABELS ${labels} SOURCES ${sources} LIBS ${libs})
  target_include_directories(${name} PRIVATE ${includes})
  # The modules the test loads by name are built with it; the libraries it links stay loaded
  # for the whole run, as on the handset.
  add_dependencies(${name} ${needs})
  target_link_options(${name} PRIVATE -Wl,--no-as-needed)
endfunction()

# hr_program(<name> SOURCES <files...> [LIBS <libs...>]): a program of the handset. Its sources
# (with the program's extern "C" WinMain) become the shared object <name> in the module folder,
# which CreateProcessW starts by any form of its name ("\Windows\<name>.exe", "<name>.exe", upper
# case, without ".exe"): WinMain runs on a thread of its own with its command line and process id.
# The launcher executable bin/<name> boots the handset, runs the program with the rest of its own
# command line and returns the program's exit code (platform/launcher/handset_main.cpp).
set(HR_PROGRAM_MAIN ${CMAKE_CURRENT_LIST_DIR}/../platform/launcher/program_main.cpp)
function(hr_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE platform ${P_LIBS} hr_warnings)
  hr_module(${name} ${name})
  add_executable(${name}_launcher ${HR_PROGRAM_MAIN})
  set_target_properties(${name}_launcher PROPERTIES OUTPUT_NAME ${name})
  target_compile_definitions(${name}_launcher PRIVATE "HR_PROGRAM_NAME=u\"${name}\"")
  target_link_libraries(${name}_launcher PRIVATE hr_launcher_main hr_warnings hr_sanitizer_support)
  add_dependencies(${name}_launcher ${name})
endfunction()
