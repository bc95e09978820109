# Control side of the FTP server: listener, sessions, command set. Its unit
# tests, the harness that runs domains for the end-to-end tests, and the fuzz
# target of the command-line parser.
# The domain store's header (CFtpDomainManager) lives beside qvftpsrv's sources.
target_include_directories(qvftpd PRIVATE ${CMAKE_SOURCE_DIR}/services/qvftpsrv)

add_executable(ftp_harness tools/ftp_harness.cpp tools/ftp_setup.cpp)
target_include_directories(ftp_harness PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/services/qvftpsrv)
target_link_libraries(ftp_harness PRIVATE qvftpd qvftpsrv qvinfoctrl qvplus qvfile qvrecords qvmemory qvtimer qvplatform)

qv_test(qvftpd_control_test
  SOURCES tests/control/command_line_test.cpp tests/control/commands_test.cpp tests/control/logon_test.cpp
          tests/control/listener_stop_test.cpp
  LINKS qvftpd qvftpsrv qvinfoctrl qvplus qvfile qvrecords qvmemory qvtimer qvplatform)
if(TARGET qvftpd_control_test)
  target_link_libraries(qvftpd_control_test PRIVATE ZLIB::ZLIB)
  target_include_directories(qvftpd_control_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/services/qvftpsrv ${CMAKE_SOURCE_DIR}/services/testing)
endif()

if(QV_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  add_test(NAME ftp_control_e2e
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/ftp_control_e2e.py $<TARGET_FILE:ftp_harness>)
  set_tests_properties(ftp_control_e2e PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME ftp_logon_guard_e2e
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/ftp_logon_guard_e2e.py $<TARGET_FILE:ftp_harness>)
  set_tests_properties(ftp_logon_guard_e2e PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME ftp_places_e2e
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/ftp_places_e2e.py $<TARGET_FILE:ftp_harness>)
  set_tests_properties(ftp_places_e2e PROPERTIES LABELS e2e TIMEOUT 300)
endif()

qv_fuzz(qvftpd_command_line_fuzz
  SOURCES fuzz/control/command_line_fuzz.cpp
  LINKS qvftpd
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/control/corpus)
if(TARGET qvftpd_command_line_fuzz)
  target_include_directories(qvftpd_command_line_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
