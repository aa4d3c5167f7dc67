# BIOSes and media as real PCs have them (no function 15h, no extensions, small floppy formats),
# with disks made by mkfs.fat and judged by mtools and fsck.fat.
kv_add_test(interop_bios LABEL interop
  SOURCES ${KV_TEST_DIR}/interop/bios_real.cpp
  LIBS kv_proof_support)
kv_needs_korvane(interop_bios)
add_dependencies(interop_bios kv_drive)
