kv_add_test(engine_dir_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dir_test.cpp
  LIBS kv_engine_fixture)
