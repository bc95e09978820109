# Tests, benchmarks' helpers and fuzz targets of the virtual file system and
# the data transfers.
qv_test(qvftpd_files_test
  SOURCES tests/files/ftp_path_test.cpp tests/files/ftp_virtual_fs_test.cpp
    tests/files/ftp_transfer_test.cpp tests/files/ftp_speed_test.cpp
  LINKS qvftpd ZLIB::ZLIB)
if(TARGET qvftpd_files_test)
  target_include_directories(qvftpd_files_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/files ${CMAKE_SOURCE_DIR}/services/testing)
endif()

qv_fuzz(qvftpd_path_fuzz
  SOURCES fuzz/files/ftp_path_fuzz.cpp
  LINKS qvftpd
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/files/corpus)
if(TARGET qvftpd_path_fuzz)
  target_include_directories(qvftpd_path_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()

# Real clients (curl, lftp, Python's ftplib) against domains that the control
# side's harness runs.
if(QV_BUILD_TESTS AND TARGET ftp_harness)
  add_test(NAME ftp_files_e2e
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/files/ftp_files_e2e.py $<TARGET_FILE:ftp_harness>)
  set_tests_properties(ftp_files_e2e PROPERTIES LABELS e2e TIMEOUT 300)
endif()

# Hostile tables against the mapped folders: links planted inside, the
# sub-folder right, shares that are not mounted.
if(QV_BUILD_TESTS AND TARGET ftp_harness)
  add_test(NAME ftp_mapped_folders_e2e
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/files/ftp_mapped_folders_e2e.py $<TARGET_FILE:ftp_harness>)
  set_tests_properties(ftp_mapped_folders_e2e PROPERTIES LABELS e2e TIMEOUT 300)
endif()
