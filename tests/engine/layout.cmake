kv_add_test(engine_layout_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
  LIBS kv_engine_fixture)
