kv_add_test(int13run_test LABEL unit SOURCES ${KV_TEST_DIR}/unit/int13run_test.cpp
            LIBS kv_int13h kv_platform)
