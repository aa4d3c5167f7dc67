kv_add_test(interop_mount_test LABEL interop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mount_mkfs_test.cpp
  LIBS kv_testsupport_frame)
