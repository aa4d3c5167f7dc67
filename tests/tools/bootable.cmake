# bootable: the program over image files, its logic over the virtual PC, and on mkfs.fat floppies.
kv_add_test(bootable_tool_test LABEL tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bootable_test.cpp
  LIBS kv_test_process util)
add_dependencies(bootable_tool_test bootable)

kv_add_test(bootable_vpc_test LABEL tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bootable_vpc_test.cpp
  LIBS kv_test_process kv_bootable)

kv_add_test(bootable_mkfs_test LABEL tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bootable_mkfs_test.cpp
  LIBS kv_test_process)
add_dependencies(bootable_mkfs_test bootable)
