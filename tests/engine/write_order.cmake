kv_add_test(engine_write_order_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/write_order_test.cpp
  LIBS kv_engine_fixture)
