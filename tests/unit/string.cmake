kv_add_test(unit_string LABEL unit SOURCES ${KV_TEST_DIR}/unit/string_test.cpp LIBS kv_string)
