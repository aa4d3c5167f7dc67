kv_add_test(engine_path_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/path_test.cpp
  LIBS kv_engine_fixture)
