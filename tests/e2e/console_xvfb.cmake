# The shipped consoles from a staged install folder on a real X server (Xvfb),
# driven with the keyboard; needs the packages of scripts/packages.txt.
if(QV_BUILD_TESTS AND TARGET qoradmin AND TARGET qorclient)
  add_test(NAME console_xvfb_e2e
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/console_xvfb_test.py ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/xvfb-shots)
  set_tests_properties(console_xvfb_e2e PROPERTIES LABELS "gui;e2e;nosan" TIMEOUT 300)
endif()
