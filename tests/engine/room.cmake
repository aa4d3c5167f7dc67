kv_add_test(engine_room_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_test.cpp
  LIBS kv_engine_fixture)
