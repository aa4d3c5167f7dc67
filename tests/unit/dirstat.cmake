# The status a directory stream gives for the entry it has just returned, checked against stat.
kv_add_test(unit_dirstat LABEL unit SOURCES ${KV_TEST_DIR}/unit/dirstat_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)
