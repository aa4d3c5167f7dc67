kv_add_test(conio_test LABEL unit SOURCES ${KV_TEST_DIR}/unit/conio_test.cpp
            LIBS kv_conio kv_platform)
