kv_add_test(engine_ondisk_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ondisk_test.cpp
  LIBS kv_fat_frame)
