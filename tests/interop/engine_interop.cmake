# The engine's writing operations on images made by mkfs.fat and filled by mtools, judged by
# fsck.fat, mdir and mtype.
kv_add_test(interop_engine_test LABEL interop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_interop.cpp
  LIBS kv_engine_fixture)
