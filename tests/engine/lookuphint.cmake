kv_add_test(engine_lookuphint_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lookuphint_test.cpp
  LIBS kv_engine_fixture)
