kv_add_test(engine_results_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/results_test.cpp
  LIBS kv_engine_fixture)
