kv_add_test(unit_heap LABEL unit SOURCES ${KV_TEST_DIR}/unit/heap_test.cpp LIBS kv_stdlib)
