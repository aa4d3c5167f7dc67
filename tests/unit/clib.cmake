kv_add_test(unit_clib LABEL unit SOURCES ${KV_TEST_DIR}/unit/clib_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)
