# Test support shared by the engine tests and others: a memory disk set served through the
# engine's callbacks (with fault injection and transfer counts), builders for partition tables
# and FAT volumes on those drives (over kv_fatvolume), and wrappers for mkfs.fat and mtools.
#   kv_testsupport        the support itself, linked with the whole engine (kv_fat)
#   kv_fat_frame          the engine's volume layer alone (structures, mounting, caches and
#                         their coherence, FAT chains), for tests that need nothing of
#                         directories or files beyond the directory images
set(KV_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KV_FAT_FRAME_SOURCES
  ${CMAKE_SOURCE_DIR}/src/stdio/cache.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/ondisk.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/names.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/geometry.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/mount.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/discover.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/diskio.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/fatwin.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/dirimage.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/coherence.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/flush.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/fatent.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/chain.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/walk.cpp
  ${CMAKE_SOURCE_DIR}/src/stdio/fat/sectormap.cpp)
add_library(kv_fat_frame STATIC ${KV_FAT_FRAME_SOURCES})
target_compile_options(kv_fat_frame PRIVATE ${KV_SYSTEM_FLAGS})
target_compile_definitions(kv_fat_frame PRIVATE ${KV_ENGINE_DEFINE})
target_include_directories(kv_fat_frame PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/platform/${KV_PLATFORM}/include)
target_link_libraries(kv_fat_frame PUBLIC kv_string)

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
