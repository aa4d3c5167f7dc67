kv_add_test(engine_mount_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mount_test.cpp
  LIBS kv_testsupport_frame)
