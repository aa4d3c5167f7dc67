kv_add_test(unit_calendar LABEL unit SOURCES ${KV_TEST_DIR}/unit/calendar_test.cpp LIBS kv_time)
