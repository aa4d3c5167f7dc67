# examples/boot/mkdisk.sh: its messages and refusals (the disks it makes boot in the pc tier).
kv_add_test(mkdisk_test LABEL tools SOURCES ${CMAKE_CURRENT_LIST_DIR}/mkdisk_test.cpp LIBS kv_testsupport)
target_compile_definitions(mkdisk_test PRIVATE KV_PC_BIN="${CMAKE_BINARY_DIR}/pc-tree/bin")
add_dependencies(mkdisk_test kv_pc_tree)
