kv_add_test(int13h_test LABEL unit SOURCES ${KV_TEST_DIR}/unit/int13h_test.cpp
            LIBS kv_int13h kv_platform)
