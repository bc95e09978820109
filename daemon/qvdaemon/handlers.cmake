# The command handlers' tests: GoogleTest suites that speak to a daemon in
# process over TCP, and the independent Python client against the command test
# host; and the fuzz target of the bodies the handlers parse.
qv_test(qvdaemon_handlers_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/handlers/system_handlers_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/handlers/ftp_handlers_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/handlers/stored_records_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/handlers/file_handlers_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/handlers/account_names_rights_test.cpp
  LINKS qvdaemon qvnetctrl qvftpd)
if(TARGET qvdaemon_handlers_test)
  target_include_directories(qvdaemon_handlers_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/handlers)
endif()

if(QV_BUILD_TESTS AND TARGET cmd_test_host)
  include(${CMAKE_SOURCE_DIR}/cmake/MariaDBTest.cmake)
  # qvdaemon_python_test(name script timeout [DB] [ARGS more...]): a Python client
  # against the command test host (then the programs of ARGS); DB: it also needs
  # the private MariaDB server, one test at a time.
  function(qvdaemon_python_test name script timeout)
    cmake_parse_arguments(A "DB" "" "ARGS" ${ARGN})
    add_test(NAME ${name}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/${script} $<TARGET_FILE:cmd_test_host>
              ${A_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${timeout})
    if(A_DB)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED mariadb RESOURCE_LOCK mariadb_database
        ENVIRONMENT "QV_DBTEST_STATE=${QV_DBTEST_STATE}")
    endif()
  endfunction()
  qvdaemon_python_test(qvdaemon_console_python console_client_test.py 300)
  qvdaemon_python_test(qvdaemon_logon_guard_python logon_guard_test.py 300)
  qvdaemon_python_test(qvdaemon_logon_sources_python logon_sources_test.py 600 ARGS $<TARGET_FILE:webquery>)
  qvdaemon_python_test(qvdaemon_logon_fairness_python logon_fairness_test.py 300)
  qvdaemon_python_test(qvdaemon_logon_line_python logon_line_test.py 300)
  qvdaemon_python_test(qvdaemon_relay_key_python relay_key_test.py 300 ARGS $<TARGET_FILE:webquery>)
  qvdaemon_python_test(qvdaemon_prelogon_time_python prelogon_time_test.py 300)
  qvdaemon_python_test(qvdaemon_prelogon_flood_python prelogon_flood_test.py 300)
  qvdaemon_python_test(qvdaemon_file_client_python file_client_test.py 300)
  qvdaemon_python_test(qvdaemon_file_upload_kill_python file_upload_kill_test.py 300)
  qvdaemon_python_test(qvdaemon_package_exchange_python package_exchange_test.py 300)
  qvdaemon_python_test(qvdaemon_peer_updater_python peer_updater_test.py 300)
  qvdaemon_python_test(qvdaemon_update_check_python update_check_test.py 300)
  qvdaemon_python_test(qvdaemon_address_rules_python address_rules_test.py 300 ARGS $<TARGET_FILE:ftp_harness>)
  qvdaemon_python_test(qvdaemon_logon_stores_python logon_stores_test.py 300)
  qvdaemon_python_test(qvdaemon_relogon_time_python relogon_time_test.py 300)
  qvdaemon_python_test(qvdaemon_relay_key_owner_python relay_key_owner_test.py 300)
  qvdaemon_python_test(qvdaemon_db_service_python db_service_test.py 600 DB)
  qvdaemon_python_test(qvdaemon_stop_during_query_python stop_during_query_test.py 300 DB)
  qvdaemon_python_test(qvdaemon_db_text_sets_python db_text_sets_test.py 300 DB)
  qvdaemon_python_test(qvdaemon_file_listing_names_python file_listing_names_test.py 300)
endif()

qv_fuzz(qvdaemon_bodies_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/bodies_fuzz.cpp
  LINKS qvdaemon
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)

qv_fuzz(qvdaemon_packages_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/packages_fuzz.cpp
  LINKS qvdaemon
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/package_corpus)
# The table worker against the private MariaDB server.
include(${CMAKE_SOURCE_DIR}/cmake/MariaDBTest.cmake)
qv_db_test(qvdaemon_table_worker_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/tableworker/table_worker_test.cpp
  LINKS qvdaemon qvdbctrl)
if(TARGET qvdaemon_table_worker_test)
  target_include_directories(qvdaemon_table_worker_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()

qv_fuzz(qvdaemon_db_requests_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/db_requests_fuzz.cpp
  LINKS qvdaemon
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/db_corpus)
if(TARGET qvdaemon_db_requests_fuzz)
  target_include_directories(qvdaemon_db_requests_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
