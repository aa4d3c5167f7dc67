# examples/boot/mkdisk.sh and mkfloppy.sh: their messages and refusals (the disks they make boot in the pc tier).
kv_add_test(mkdisk_test LABEL tools SOURCES ${CMAKE_CURRENT_LIST_DIR}/mkdisk_test.cpp LIBS kv_testsupport)
target_compile_definitions(mkdisk_test PRIVATE KV_PC_BIN="${CMAKE_BINARY_DIR}/pc-tree/bin")
add_dependencies(mkdisk_test kv_pc_tree)

# examples/boot/mkfloppy.sh: its refusals, and the image it makes judged by the peers.
kv_add_test(mkfloppy_test LABEL tools SOURCES ${CMAKE_CURRENT_LIST_DIR}/mkfloppy_test.cpp LIBS kv_testsupport)
target_compile_definitions(mkfloppy_test PRIVATE KV_PC_BIN="${CMAKE_BINARY_DIR}/pc-tree/bin"
  KV_BOOTABLE="$<TARGET_FILE:bootable>")
add_dependencies(mkfloppy_test kv_pc_tree bootable)
