kv_add_test(int13h_mkfs_test LABEL interop SOURCES ${KV_TEST_DIR}/interop/int13h_mkfs_test.cpp
            LIBS kv_test_process kv_int13h kv_platform)
