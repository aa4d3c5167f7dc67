kv_add_test(engine_flush_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mount_flush_test.cpp
  LIBS kv_testsupport)
