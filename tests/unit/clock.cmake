kv_add_test(clock_test LABEL unit SOURCES ${KV_TEST_DIR}/unit/clock_test.cpp
            LIBS kv_time kv_platform)
