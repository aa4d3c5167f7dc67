# korvane used as its users use it: the binary over images made by mkfs.fat and mtools, checked
# afterwards with fsck.fat and mtools. The binary is built first.
kv_add_test(shell_user_floppy LABEL shell SOURCES ${KV_TEST_DIR}/shell/user_floppy_test.cpp LIBS kv_test_process)
add_dependencies(shell_user_floppy korvane)
