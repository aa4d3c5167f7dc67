# The pc tier: KORVANE.EXE, the probe and our boot sector, booted in QEMU. The host build builds
# the pc tree itself (in its own folder), so that the one test command covers both platforms;
# a pc build that fails shows up as failing pc tests, with its log beside the tree.
set(KV_PC_TREE ${CMAKE_BINARY_DIR}/pc-tree)
add_custom_target(kv_pc_tree ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DTREE=${KV_PC_TREE}
          -P ${CMAKE_CURRENT_LIST_DIR}/scripts/buildpc.cmake
  COMMENT "Building the pc tree (KORVANE.EXE, KVPROBE.EXE, the boot code)")

kv_add_test(pc_boot LABEL pc SERIAL SOURCES pc/pc_boot_test.cpp pc/qemu.cpp LIBS kv_test_process)
target_compile_definitions(pc_boot PRIVATE KV_PC_BIN="${KV_PC_TREE}/bin"
  KV_HOST_KORVANE="$<TARGET_FILE:korvane>" KV_BOOTABLE="$<TARGET_FILE:bootable>")
add_dependencies(pc_boot kv_pc_tree korvane bootable)

kv_add_test(pc_disk LABEL pc SERIAL SOURCES pc/pc_disk_test.cpp pc/qemu.cpp LIBS kv_testsupport)
target_compile_definitions(pc_disk PRIVATE KV_PC_BIN="${KV_PC_TREE}/bin")
add_dependencies(pc_disk kv_pc_tree)

kv_add_test(pc_crossing LABEL pc SERIAL SOURCES pc/pc_crossing_test.cpp pc/qemu.cpp LIBS kv_test_process)
target_compile_definitions(pc_crossing PRIVATE KV_PC_BIN="${KV_PC_TREE}/bin" KV_BOOTABLE="$<TARGET_FILE:bootable>")
add_dependencies(pc_crossing kv_pc_tree bootable)

# DOSBox runs KORVANE.EXE under its DOS; SCRDUMP.COM keeps the screen the shell left.
set(KV_SCRDUMP ${CMAKE_CURRENT_BINARY_DIR}/SCRDUMP.COM)
add_custom_command(OUTPUT ${KV_SCRDUMP}
  COMMAND ${CMAKE_C_COMPILER} -m16 -march=i386 -c -o ${KV_SCRDUMP}.o ${CMAKE_CURRENT_LIST_DIR}/dosbox/scrdump.S
  COMMAND ${CMAKE_LINKER} -m elf_i386 -Ttext=0x100 -e 0x100 --oformat binary -o ${KV_SCRDUMP} ${KV_SCRDUMP}.o
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dosbox/scrdump.S
  COMMENT "Assembling SCRDUMP.COM")
add_custom_target(kv_scrdump DEPENDS ${KV_SCRDUMP})
kv_add_test(pc_dosbox LABEL pc SERIAL SOURCES pc/pc_dosbox_test.cpp LIBS kv_testsupport)
target_compile_definitions(pc_dosbox PRIVATE KV_PC_BIN="${KV_PC_TREE}/bin" KV_SCRDUMP="${KV_SCRDUMP}")
add_dependencies(pc_dosbox kv_pc_tree kv_scrdump)
