# The daemon core's programs and tests: the command test host (a system module
# with its command pool in a process of its own, for tests that speak the
# protocol from outside) and the core's GoogleTest suites.
add_executable(cmd_test_host ${CMAKE_CURRENT_SOURCE_DIR}/tools/cmd_test_host.cpp)
target_link_libraries(cmd_test_host PRIVATE qvdaemon)

qv_test(qvdaemon_core_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/system_module_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/cmd_session_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/ftp_domain_changes_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/peer_updater_test.cpp
  LINKS qvdaemon qvnetctrl)
if(TARGET qvdaemon_core_test)
  # The bare frame client of the network layer's tests speaks the wire format by hand.
  target_include_directories(qvdaemon_core_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/core
                             ${PROJECT_SOURCE_DIR}/libs/qvnetctrl/tests)
  find_package(ZLIB REQUIRED)
  target_link_libraries(qvdaemon_core_test PRIVATE ZLIB::ZLIB)
  # The save-kill test starts the host as its child.
  add_dependencies(qvdaemon_core_test cmd_test_host)
  target_compile_definitions(qvdaemon_core_test PRIVATE QVD_TEST_HOST="$<TARGET_FILE:cmd_test_host>")
endif()

# The host itself, started as a program of its own.
qv_test(qvdaemon_host_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/host/cmd_test_host_test.cpp
        LINKS qvdaemon qvnetctrl LABELS e2e)
if(TARGET qvdaemon_host_test)
  target_include_directories(qvdaemon_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/core
                             ${PROJECT_SOURCE_DIR}/libs/qvnetctrl/tests)
  target_link_libraries(qvdaemon_host_test PRIVATE ZLIB::ZLIB)
  add_dependencies(qvdaemon_host_test cmd_test_host)
  target_compile_definitions(qvdaemon_host_test PRIVATE QVD_TEST_HOST="$<TARGET_FILE:cmd_test_host>")
endif()
