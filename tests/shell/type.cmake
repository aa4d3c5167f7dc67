# TYPE over files made to be hard to show, and over a disk with a sector that cannot be read.
kv_add_test(shell_type LABEL shell SOURCES ${KV_TEST_DIR}/shell/type_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)
