kv_add_test(unit_fmt LABEL unit SOURCES ${KV_TEST_DIR}/unit/fmt_test.cpp LIBS kv_fmt)
