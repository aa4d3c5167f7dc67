kv_add_test(engine_dirops_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dirops_test.cpp
  LIBS kv_engine_fixture)
