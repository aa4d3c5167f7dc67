kv_add_test(engine_dirwalk_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dirwalk_test.cpp
  LIBS kv_engine_fixture)
