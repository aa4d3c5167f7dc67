# Disks whose layout the boot sector alone does not settle (small FAT32 volumes, volumes longer
# than their partition entry, foreign bytes in FAT16 entries, entries naming cluster 0 or 1),
# made by mkfs.fat and mtools, driven through the korvane binary.
kv_add_test(interop_layouts LABEL interop
  SOURCES ${KV_TEST_DIR}/interop/layouts_real.cpp
  LIBS kv_proof_support)
kv_needs_korvane(interop_layouts)
