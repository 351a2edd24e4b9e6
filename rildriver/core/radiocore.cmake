# radiocore: the RIL driver. The device manager loads it by name
# ("radiocore.dll") as the stream driver with prefix RIL.
#
# src/ holds the toolbox (toolbox/, its own library above), the driver core
# (core/) and one folder per handler family (call/, sms/, network/, ...).
# Every source outside the toolbox builds one object library, shared by the
# module and by the unit tests, which call the driver directly; a new family
# folder is picked up without a change here. Core headers are included by
# name ("radio.h"), a family's header by its folder ("sms/sms.h").
file(GLOB_RECURSE radiocore_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
list(FILTER radiocore_sources EXCLUDE REGEX "/src/toolbox/")
list(FILTER radiocore_sources EXCLUDE REGEX "/src/core/module\\.cpp$")

add_library(radiocore_core OBJECT ${radiocore_sources})
target_include_directories(radiocore_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/core ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(radiocore_core PUBLIC radiocore_toolbox commonkit modembridge platform PRIVATE hr_warnings)
# Only the entry points (RIL_API) leave the module.
set_target_properties(radiocore_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# The request table checks its executors at compile time. GCC's null checks
# of -fsanitize=undefined make a member-function pointer's comparison with
# null a run-time expression and those checks into errors, so the null checks
# (only they) are left out of this one file.
if(HR_SANITIZE MATCHES "undefined")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/core/ioctl_table.cpp PROPERTIES
    COMPILE_OPTIONS "-fno-sanitize=null,nonnull-attribute,returns-nonnull-attribute")
endif()

add_library(radiocore SHARED ${CMAKE_CURRENT_SOURCE_DIR}/src/core/module.cpp)
target_link_libraries(radiocore PRIVATE radiocore_core hr_warnings)
hr_module(radiocore radiocore)

# The fixtures every unit-test program of the driver shares, compiled once.
add_library(radiocore_testutil OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/tests/rctest_util.cpp)
target_include_directories(radiocore_testutil PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(radiocore_testutil PRIVATE radiocore_core GTest::gtest hr_warnings)

# Unit tests: one executable per part of the driver, linked with its objects.
foreach(part entry rilhandle instance command response monitor radio binding ioctl cmdthread waitlist subscribe service dispatch)
  hr_test(radiocore_${part}_test LABELS radiocore
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${part}_test.cpp
    LIBS radiocore_core radiocore_testutil)
  target_include_directories(radiocore_${part}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endforeach()

# End to end: the device manager loads the module from a registry key and
# clients reach it through CreateFileW("RIL1:") and DeviceIoControl. The test
# program links commonkit as every program of the handset does, so the shared
# log stays loaded while the driver comes and goes.
hr_test(radiocore_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.cpp
  LIBS platform commonkit)
target_include_directories(radiocore_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/core ${CMAKE_CURRENT_SOURCE_DIR}/src/toolbox)
add_dependencies(radiocore_e2e_test radiocore)

# Modules of the binding tests: two board libraries and a bridge that lacks one export.
add_library(rctestboard SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/rctest_board.cpp)
target_link_libraries(rctestboard PRIVATE platform hr_warnings)
hr_module(rctestboard rctestboard)
add_library(rctestboardnocb SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/rctest_board.cpp)
target_compile_definitions(rctestboardnocb PRIVATE RCTEST_BOARD_NO_CALLBACK)
target_link_libraries(rctestboardnocb PRIVATE platform hr_warnings)
hr_module(rctestboardnocb rctestboardnocb)
add_library(rctestbridge SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/rctest_bridge.cpp)
target_include_directories(rctestbridge PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/core ${CMAKE_CURRENT_SOURCE_DIR}/src/toolbox
  ${PROJECT_SOURCE_DIR}/modembridge/include)
target_link_libraries(rctestbridge PRIVATE platform hr_warnings)
hr_module(rctestbridge rctestbridge)
add_dependencies(radiocore_binding_test rctestboard rctestboardnocb rctestbridge modembridge)
# The board library's export header, to hold the driver's function types to it.
target_include_directories(radiocore_binding_test PRIVATE ${PROJECT_SOURCE_DIR}/boardlink/include)

# End to end through the RIL proxy: a program opens the driver with
# RIL_Initialize and receives its answers through the proxy's callbacks.
hr_test(radiocore_e2e_proxy_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_proxy_test.cpp
  LIBS platform commonkit)
target_include_directories(radiocore_e2e_proxy_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/core ${CMAKE_CURRENT_SOURCE_DIR}/src/toolbox)
add_dependencies(radiocore_e2e_proxy_test radiocore)

# The end-to-end programs also run whole under the e2e label (the discovered
# cases carry only their first label).
# Each has a handset root of its own, as every discovered case has: programs
# that run side by side never share a log or saved files.
foreach(e2e radiocore_e2e_test radiocore_e2e_proxy_test)
  add_test(NAME ${e2e}_whole COMMAND ${e2e})
  set_tests_properties(${e2e}_whole PROPERTIES LABELS "radiocore;e2e" WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "HANDSET_ROOT=${CMAKE_BINARY_DIR}/test-roots/${e2e}_whole-%p")
endforeach()

# The modem session over the simulated module (its controls come from linking it).
hr_test(radiocore_session_test LABELS radiocore
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/session_test.cpp
  LIBS radiocore_core radiocore_testutil orloapi)
target_include_directories(radiocore_session_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
add_dependencies(radiocore_session_test modembridge)

# The session closed while the response thread calls the bridge without pause.
hr_test(radiocore_bridge_release_test LABELS radiocore
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/bridge_release_test.cpp
  LIBS radiocore_core radiocore_testutil orloapi)
target_include_directories(radiocore_bridge_release_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
  ${CMAKE_CURRENT_SOURCE_DIR}/src)
add_dependencies(radiocore_bridge_release_test modembridge radiocore orloapi)

# A radio off and the module's power-off report clearing the state at once.
hr_test(radiocore_poweroff_race_test LABELS radiocore
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/poweroff_race_test.cpp
  LIBS radiocore_core radiocore_testutil orloapi)
target_include_directories(radiocore_poweroff_race_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
  ${CMAKE_CURRENT_SOURCE_DIR}/src)
add_dependencies(radiocore_poweroff_race_test modembridge radiocore orloapi)

# The run command's program against the repository configuration: the handset
# boots radiocore, the simulated module attaches and the modem session comes
# up; the output opens with the boot and holds no driver debug line.
get_filename_component(radiocore_default_config ${CMAKE_CURRENT_SOURCE_DIR}/../../config/handset.reg ABSOLUTE)
hr_own_root(own radiocore_run_command)
add_test(NAME radiocore_run_command
  COMMAND ${own} sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_command_check.sh $<TARGET_FILE:handset>
          ${radiocore_default_config} @ROOT@)
set_tests_properties(radiocore_run_command PROPERTIES LABELS "radiocore;e2e")
# The same with the simulated module's "Technology" set to GSM: the run takes
# the GSM path (packet registration is reported only there).
file(READ ${radiocore_default_config} radiocore_gsm_config)
string(REPLACE "\"Technology\"=\"CDMA\"" "\"Technology\"=\"GSM\"" radiocore_gsm_config "${radiocore_gsm_config}")
string(REPLACE "\"Carrier\"=\"101\"" "\"Carrier\"=\"12\"" radiocore_gsm_config "${radiocore_gsm_config}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/handset-gsm.reg "${radiocore_gsm_config}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${radiocore_default_config})
hr_own_root(own radiocore_run_command_gsm)
add_test(NAME radiocore_run_command_gsm
  COMMAND ${own} sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_command_check.sh $<TARGET_FILE:handset>
          ${CMAKE_CURRENT_BINARY_DIR}/handset-gsm.reg @ROOT@
          "notification RIL_NOTIFY_GPRSREGSTATUSCHANGED")
set_tests_properties(radiocore_run_command_gsm PROPERTIES LABELS "radiocore;e2e")
add_dependencies(radiocore_session_test handset radiocore orloapi)

# The end-to-end programs keep the simulated module loaded for their whole run,
# as the handset does: the bridge releases it from an exit-time destructor,
# which must not be the last release.
foreach(e2e radiocore_e2e_test radiocore_e2e_proxy_test)
  target_link_libraries(${e2e} PRIVATE orloapi)
  target_link_options(${e2e} PRIVATE -Wl,--no-as-needed)
endforeach()

# The executors of the equipment state, the roaming mode and the
# device-specific command set, with their request handlers, on a started
# device whose board library (a scripted stand-in) and bridge functions the
# test controls. The version report reads radiocore's own version resource.
add_library(rcexecboard SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/rcexec_board.cpp)
target_link_libraries(rcexecboard PRIVATE platform hr_warnings)
hr_module(rcexecboard rcexecboard)
hr_test(radiocore_exec_test LABELS radiocore
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/exec_test.cpp
  LIBS radiocore_core radiocore_testutil)
target_include_directories(radiocore_exec_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
add_dependencies(radiocore_exec_test rcexecboard radiocore modembridge)
# The command-thread tests drive the equipment-state executor through the scripted board.
add_dependencies(radiocore_cmdthread_test rcexecboard)

# Modem-state tracking, resync and network time (modemstate.cpp, nitz.cpp,
# emergency.cpp) on a started device with stand-in bridge functions.
hr_test(radiocore_modemstate_test LABELS radiocore
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/modemstate_test.cpp
  LIBS radiocore_core radiocore_testutil)
target_include_directories(radiocore_modemstate_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
add_dependencies(radiocore_modemstate_test modembridge)

# The data call: the connect wait on a stand-in serial port, the dormancy poll
# over the simulated module and the periodic modem report.
hr_test(radiocore_dataconnect_test LABELS radiocore
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/dataconnect_test.cpp
  LIBS radiocore_core radiocore_testutil orloapi)
target_include_directories(radiocore_dataconnect_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
add_dependencies(radiocore_dataconnect_test modembridge)

# Tests of the handler families. tests/<family>/ holds a family's unit tests,
# built into one program radiocore_<family>_test with the shared fixtures
# (rctest_util) and the simulated module; tests/e2e/ holds the families'
# end-to-end tests (through the device manager and the RIL proxy, the driver
# loaded as a module), built into radiocore_e2e_families_test. A new folder
# or file is picked up without a change here.
file(GLOB radiocore_test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
foreach(dir ${radiocore_test_dirs})
  get_filename_component(family ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR family STREQUAL "modules" OR family STREQUAL "e2e")
    continue()
  endif()
  file(GLOB family_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT family_sources)
    continue()
  endif()
  hr_test(radiocore_${family}_test LABELS radiocore
    SOURCES ${family_sources}
    LIBS radiocore_core radiocore_testutil orloapi)
  target_include_directories(radiocore_${family}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  add_dependencies(radiocore_${family}_test modembridge radiocore)
endforeach()
# The audio tests take the board's audio path from the scripted board.
add_dependencies(radiocore_call_test rcexecboard)
# The device-specific tests script the board's tethered mode and host boot.
add_dependencies(radiocore_devspecific_test rcexecboard)
# The carrier and device-specific notification tests start their device with the scripted board.
add_dependencies(radiocore_carrier_test rcexecboard)
add_dependencies(radiocore_dsnotify_test rcexecboard)
# The equipment tests bind the scripted board as well.
add_dependencies(radiocore_equipment_test rcexecboard)
file(GLOB radiocore_e2e_family_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/*.cpp)
if(radiocore_e2e_family_sources)
  hr_test(radiocore_e2e_families_test LABELS radiocore e2e
    SOURCES ${radiocore_e2e_family_sources}
    LIBS platform commonkit orloapi)
  target_include_directories(radiocore_e2e_families_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
  target_link_options(radiocore_e2e_families_test PRIVATE -Wl,--no-as-needed)
  add_dependencies(radiocore_e2e_families_test radiocore modembridge)
  # The equipment tests power the module through the board library and the OEM stand-in.
  target_link_libraries(radiocore_e2e_families_test PRIVATE oemaux)
  add_dependencies(radiocore_e2e_families_test boardlink)
  add_test(NAME radiocore_e2e_families_test_whole COMMAND radiocore_e2e_families_test)
  set_tests_properties(radiocore_e2e_families_test_whole PROPERTIES LABELS "radiocore;e2e"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "HANDSET_ROOT=${CMAKE_BINARY_DIR}/test-roots/radiocore_e2e_families_test_whole-%p")
endif()

# libFuzzer target over RIL_IOControl, beside the bridge's parser target
# (clang and -DHR_FUZZ=ON; fuzz/README.md).
if(HR_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/fuzz ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
endif()

# End to end through the RIL-NDIS packet path: the handset boots with a GSM
# module on the simulated USB bus, and the host layer's cellular network stack
# gets a context and passes packets through the real "KWD1" of usbmodem.
hr_test(radiocore_ndis_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/ndis_e2e_test.cpp
  LIBS platform orloapi)
target_compile_definitions(radiocore_ndis_e2e_test PRIVATE RADIOCORE_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_ndis_e2e_test usbmodem radiocore modembridge boardlink oemaux)

# End to end on the whole handset of the repository's configuration (the
# driver with its board, the module on the USB bus with usbmodem and the
# download driver), its clock moved by hand.
hr_test(radiocore_handset_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/handset_e2e_test.cpp
  LIBS platform orloapi orloapi_exports oemaux commonkit)
target_include_directories(radiocore_handset_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e
  ${PROJECT_SOURCE_DIR}/imagepicker/src ${PROJECT_SOURCE_DIR}/provisioner/shell)
target_compile_definitions(radiocore_handset_e2e_test PRIVATE HR_HANDSET_CONFIG="${radiocore_default_config}")
# The activation program and the firmware switch program are started by name
# on the handset.
add_dependencies(radiocore_handset_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux provisioner
  imagepicker)

# End to end on the whole handset: a bring-up that fails does not end the
# service (the module flickers on the bus, is not listed yet, or reports its
# power going off as the bring-up ends).
hr_test(radiocore_bringup_retry_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/bringup_retry_e2e_test.cpp
  LIBS platform orloapi orloapi_exports oemaux commonkit)
target_include_directories(radiocore_bringup_retry_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(radiocore_bringup_retry_e2e_test PRIVATE HR_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_bringup_retry_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux)

# End to end on the whole handset: the module's power reports, whatever order
# they reach the driver in, leave the radio reported as the module is.
hr_test(radiocore_module_power_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/module_power_e2e_test.cpp
  LIBS platform orloapi orloapi_exports oemaux commonkit)
target_include_directories(radiocore_module_power_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(radiocore_module_power_e2e_test PRIVATE HR_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_module_power_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux)

# End to end on the whole handset: the tests' clock pump stands while a line
# waits for room in the log's queue.
hr_test(radiocore_clock_pump_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/clock_pump_e2e_test.cpp
  LIBS platform orloapi orloapi_exports oemaux commonkit)
target_include_directories(radiocore_clock_pump_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(radiocore_clock_pump_e2e_test PRIVATE HR_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_clock_pump_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux)

# End to end on the whole handset: an incoming SMS inside a burst of the
# module's reports reaches every RIL client.
hr_test(radiocore_handset_sms_burst_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/handset_sms_burst_e2e_test.cpp
  LIBS platform orloapi oemaux)
target_include_directories(radiocore_handset_sms_burst_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(radiocore_handset_sms_burst_e2e_test PRIVATE
  HR_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_handset_sms_burst_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux)

# End to end on the whole handset: a program's module client, however slow,
# holds back no RIL client's SMS or ring.
hr_test(radiocore_handset_slow_client_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/handset_slow_client_e2e_test.cpp
  LIBS platform orloapi oemaux)
target_include_directories(radiocore_handset_slow_client_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(radiocore_handset_slow_client_e2e_test PRIVATE
  HR_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_handset_slow_client_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux)

# The device's sleep and wake on the whole handset: the board cuts the module's
# power in D4, and the resume brings the radio back by itself.
hr_test(radiocore_power_handset_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/power_handset_e2e_test.cpp
  LIBS platform orloapi oemaux)
target_include_directories(radiocore_power_handset_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(radiocore_power_handset_e2e_test PRIVATE HR_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_power_handset_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux)

# End to end on the whole handset: the user's radio off and on while the
# module reports its data session's state are answered and bring service back.
hr_test(radiocore_radio_off_reports_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/radio_off_reports_e2e_test.cpp
  LIBS platform orloapi oemaux commonkit)
target_include_directories(radiocore_radio_off_reports_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(radiocore_radio_off_reports_e2e_test PRIVATE
  HR_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_radio_off_reports_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux)

# The emergency numbers of the repository's configuration on the whole
# handset: dialled as emergency calls from the session's first moment, and
# published for the shell.
hr_test(radiocore_emergency_handset_e2e_test LABELS radiocore e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/emergency_handset_e2e_test.cpp
  LIBS platform orloapi oemaux commonkit)
target_include_directories(radiocore_emergency_handset_e2e_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(radiocore_emergency_handset_e2e_test PRIVATE
  HR_HANDSET_CONFIG="${radiocore_default_config}")
add_dependencies(radiocore_emergency_handset_e2e_test usbmodem flashloader radiocore modembridge boardlink oemaux)
