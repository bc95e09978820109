# The private MariaDB server that the database tests share: started once before
# the first of them (CTest fixture "mariadb") and stopped after the last. Tests
# find it through the state file that QV_DBTEST_STATE names (see
# scripts/mariadb-test-server).
include_guard(GLOBAL)

set(QV_DBTEST_STATE ${CMAKE_BINARY_DIR}/mariadb-test.state CACHE INTERNAL "state file of the test server")
set(QV_DBTEST_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/mariadb-test-server CACHE INTERNAL "test server script")

if(QV_BUILD_TESTS)
  add_test(NAME mariadb_server_start COMMAND ${QV_DBTEST_SCRIPT} start ${QV_DBTEST_STATE})
  set_tests_properties(mariadb_server_start PROPERTIES FIXTURES_SETUP mariadb LABELS e2e TIMEOUT 120)
  add_test(NAME mariadb_server_stop COMMAND ${QV_DBTEST_SCRIPT} stop ${QV_DBTEST_STATE})
  set_tests_properties(mariadb_server_stop PROPERTIES FIXTURES_CLEANUP mariadb LABELS e2e TIMEOUT 120)
endif()

# qv_db_test(name SOURCES ... LINKS ... [SERIAL]): a GoogleTest binary that needs the server.
# SERIAL keeps every other test away while it runs (it restarts the server).
function(qv_db_test name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "SERIAL" "" "SOURCES;LINKS" ${ARGN})
  qv_test(${name} SOURCES ${A_SOURCES} LINKS ${A_LINKS} LABELS e2e)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/db/testing)
  # They create and drop tables in the server's one test database, and some
  # count its tables: one at a time.
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED mariadb RESOURCE_LOCK mariadb_database
    ENVIRONMENT "QV_DBTEST_STATE=${QV_DBTEST_STATE};QV_DBTEST_SCRIPT=${QV_DBTEST_SCRIPT}")
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
