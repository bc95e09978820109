# The program as the operator gets it, walked offscreen against a staged
# daemon: every node, tab, button, menu item and sheet; accounts made through
# the dialogs and read back by the independent client; English and Chinese.
qv_test(qoradmin_tour_test
  SOURCES tests/admin_tour_test.cpp tests/tour_walker.cpp
  LINKS qoradmin_app Qt6::Test
  LABELS gui e2e nosan
  TIMEOUT 600)
if(TARGET qoradmin_tour_test)
  add_dependencies(qoradmin_tour_test qordaemon)
  target_include_directories(qoradmin_tour_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(qoradmin_tour_test PRIVATE ADMIN_BIN_DIR="${CMAKE_BINARY_DIR}/bin/"
    TOUR_DAEMON="${CMAKE_CURRENT_SOURCE_DIR}/tests/tour_daemon.py")
  set_tests_properties(qoradmin_tour_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_SHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/tour-shots")
endif()
