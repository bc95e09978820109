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
