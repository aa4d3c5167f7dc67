kv_add_test(startup_test LABEL unit SOURCES ${KV_TEST_DIR}/unit/startup_test.cpp
            LIBS kv_startup kv_platform)
