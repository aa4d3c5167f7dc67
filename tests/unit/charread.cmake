# Character and line reads of the C library against a model of their results, across sectors.
kv_add_test(unit_charread LABEL unit SOURCES ${KV_TEST_DIR}/unit/charread_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)
