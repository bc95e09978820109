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
  add_test(NAME qvdaemon_console_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/console_client_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_console_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_logon_guard_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/logon_guard_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_logon_guard_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_logon_sources_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/logon_sources_test.py
            $<TARGET_FILE:cmd_test_host> $<TARGET_FILE:webquery>)
  set_tests_properties(qvdaemon_logon_sources_python PROPERTIES LABELS e2e TIMEOUT 600)
  add_test(NAME qvdaemon_logon_fairness_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/logon_fairness_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_logon_fairness_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_relay_key_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/relay_key_test.py
            $<TARGET_FILE:cmd_test_host> $<TARGET_FILE:webquery>)
  set_tests_properties(qvdaemon_relay_key_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_prelogon_time_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/prelogon_time_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_prelogon_time_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_prelogon_flood_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/prelogon_flood_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_prelogon_flood_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_file_client_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/file_client_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_file_client_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_file_upload_kill_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/file_upload_kill_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_file_upload_kill_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_package_exchange_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/package_exchange_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_package_exchange_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_peer_updater_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/peer_updater_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_peer_updater_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_update_check_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/update_check_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_update_check_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_address_rules_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/address_rules_test.py
            $<TARGET_FILE:cmd_test_host> $<TARGET_FILE:ftp_harness>)
  set_tests_properties(qvdaemon_address_rules_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_logon_stores_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/logon_stores_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_logon_stores_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_relogon_time_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/relogon_time_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_relogon_time_python PROPERTIES LABELS e2e TIMEOUT 300)
  add_test(NAME qvdaemon_relay_key_owner_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/relay_key_owner_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_relay_key_owner_python PROPERTIES LABELS e2e TIMEOUT 300)
  include(${CMAKE_SOURCE_DIR}/cmake/MariaDBTest.cmake)
  add_test(NAME qvdaemon_db_service_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/db_service_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_db_service_python PROPERTIES LABELS e2e TIMEOUT 600 FIXTURES_REQUIRED mariadb
    RESOURCE_LOCK mariadb_database ENVIRONMENT "QV_DBTEST_STATE=${QV_DBTEST_STATE}")
  add_test(NAME qvdaemon_stop_during_query_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/stop_during_query_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_stop_during_query_python PROPERTIES LABELS e2e TIMEOUT 300 FIXTURES_REQUIRED mariadb
    RESOURCE_LOCK mariadb_database ENVIRONMENT "QV_DBTEST_STATE=${QV_DBTEST_STATE}")
  add_test(NAME qvdaemon_db_text_sets_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/db_text_sets_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_db_text_sets_python PROPERTIES LABELS e2e TIMEOUT 300 FIXTURES_REQUIRED mariadb
    RESOURCE_LOCK mariadb_database ENVIRONMENT "QV_DBTEST_STATE=${QV_DBTEST_STATE}")
  add_test(NAME qvdaemon_file_listing_names_python
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/file_listing_names_test.py
            $<TARGET_FILE:cmd_test_host>)
  set_tests_properties(qvdaemon_file_listing_names_python PROPERTIES LABELS e2e TIMEOUT 300)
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
