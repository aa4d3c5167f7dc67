# Test support shared by the engine tests and others: a memory disk set served through the
# engine's callbacks (with fault injection and transfer counts), builders for partition tables
# and FAT volumes on those drives (over kv_fatvolume), and wrappers for mkfs.fat and mtools.
#   kv_testsupport        the support itself, linked with the whole engine (kv_fat)
#   kv_testsupport_frame  the same over the engine's volume layer alone (kv_fat_frame, a module
#                         of the build, cmake/modules.cmake), for tests that need nothing of
#                         directories or files beyond the directory images
set(KV_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
# kv_fatvolume: the one builder of FAT volumes and partition entries (support/fatvolume.h), for
# every tier; it knows nothing of the engine.
add_library(kv_fatvolume STATIC ${KV_SUPPORT_DIR}/fatvolume.cpp)
target_include_directories(kv_fatvolume PUBLIC ${KV_TEST_DIR})

# kv_test_process: the one launcher of other programs, with the tool lookup (support/process.h)
# and the scratch directory (support/tempdir.h), for every tier.
add_library(kv_test_process STATIC ${KV_SUPPORT_DIR}/process.cpp)
target_include_directories(kv_test_process PUBLIC ${KV_TEST_DIR})
target_compile_definitions(kv_test_process PRIVATE KV_BINARY_DIR="${CMAKE_BINARY_DIR}")

set(KV_SUPPORT_SOURCES ${KV_SUPPORT_DIR}/memdisk.cpp ${KV_SUPPORT_DIR}/disklayout.cpp ${KV_SUPPORT_DIR}/fattools.cpp)
add_library(kv_testsupport STATIC ${KV_SUPPORT_SOURCES})
target_include_directories(kv_testsupport PUBLIC ${KV_TEST_DIR})
target_link_libraries(kv_testsupport PUBLIC kv_fat kv_fatvolume kv_test_process GTest::gtest)
target_compile_definitions(kv_testsupport PUBLIC ${KV_ENGINE_DEFINE})
# The same support over the volume layer alone.
add_library(kv_testsupport_frame STATIC ${KV_SUPPORT_SOURCES})
target_include_directories(kv_testsupport_frame PUBLIC ${KV_TEST_DIR})
target_link_libraries(kv_testsupport_frame PUBLIC kv_fat_frame kv_fatvolume kv_test_process GTest::gtest)
target_compile_definitions(kv_testsupport_frame PUBLIC ${KV_ENGINE_DEFINE})
