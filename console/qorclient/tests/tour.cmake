# The program as the operator gets it, walked offscreen against the daemon of
# its staged install folder: every page, button, menu item and sheet; an
# account made through the sheet and read back; English and Chinese.
qv_test(qorclient_tour_test
  SOURCES tests/client_tour_test.cpp ${PROJECT_SOURCE_DIR}/console/qoradmin/tests/tour_walker.cpp
  LINKS qorclient_app Qt6::Test
  LABELS gui e2e nosan
  TIMEOUT 600)
if(TARGET qorclient_tour_test)
  add_dependencies(qorclient_tour_test qordaemon)
  target_include_directories(qorclient_tour_test PRIVATE ${PROJECT_SOURCE_DIR}/console/qoradmin/tests)
  target_compile_definitions(qorclient_tour_test PRIVATE QORC_BIN_DIR="${CMAKE_BINARY_DIR}/bin/"
    TOUR_DAEMON="${PROJECT_SOURCE_DIR}/console/qoradmin/tests/tour_daemon.py")
  set_tests_properties(qorclient_tour_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_SHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/tour-shots")
endif()
