# The pc tier: KORVANE.EXE, the probe and our boot sector, booted in QEMU. The host build builds
# the pc tree itself (in its own folder), so that the one test command covers both platforms;
# a pc build that fails shows up as failing pc tests, with its log beside the tree.
set(KV_PC_TREE ${CMAKE_BINARY_DIR}/pc-tree)
add_custom_target(kv_pc_tree ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DTREE=${KV_PC_TREE}
          -P ${CMAKE_CURRENT_LIST_DIR}/scripts/buildpc.cmake
  COMMENT "Building the pc tree (KORVANE.EXE, KVPROBE.EXE, bootsect.bin)")

kv_add_test(pc_boot LABEL pc SERIAL SOURCES pc/pc_boot_test.cpp pc/qemu.cpp LIBS kv_test_process)
target_compile_definitions(pc_boot PRIVATE KV_PC_BIN="${KV_PC_TREE}/bin"
  KV_HOST_KORVANE="$<TARGET_FILE:korvane>" KV_BOOTABLE="$<TARGET_FILE:bootable>")
add_dependencies(pc_boot kv_pc_tree korvane bootable)
