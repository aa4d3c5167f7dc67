# The tests' support, one tree by purpose, every target defined here once (tests/CMakeLists.txt
# includes this before the tiers' fragments, which only link what they use):
#   images/    kv_fatvolume: the one builder of FAT volumes and partition entries
#              (images/fatvolume.h), which knows nothing of the engine; images/fatimage.h (in
#              kv_proof_support) for whole image files; images/patterndisk.h, sectors that say
#              where they lie
#   programs/  kv_test_process: the one launcher of other programs with the tool lookup
#              (programs/process.h), the scratch directory (programs/tempdir.h), a built program
#              run as a user runs it (programs/run_program.h)
#   engine/    kv_testsupport: memory drives served through the engine's callbacks, the builder on
#              them, linked with the whole engine (kv_fat); kv_testsupport_frame, the same over
#              the engine's volume layer alone (kv_fat_frame, a module of the build,
#              cmake/modules.cmake); kv_engine_fixture, an engine over one small volume
#   peers/     the peers as makers (peers/fattools.h, in kv_testsupport) and as oracles
#              (peers/peers.h, in kv_proof_support)
#   shell/     korvane run as a user runs it: shell/runner.h (in kv_proof_support), the
#              transcripts and the in-process shell (header only, shell/transcript.h,
#              shell/inprocess.h)
#   faults/    kv_drive, korvane with the virtual PC's test controls
set(KV_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(kv_fatvolume STATIC ${KV_SUPPORT_DIR}/images/fatvolume.cpp)
target_include_directories(kv_fatvolume PUBLIC ${KV_TEST_DIR})

add_library(kv_test_process STATIC ${KV_SUPPORT_DIR}/programs/process.cpp)
target_include_directories(kv_test_process PUBLIC ${KV_TEST_DIR})
target_compile_definitions(kv_test_process PRIVATE KV_BINARY_DIR="${CMAKE_BINARY_DIR}")

set(KV_SUPPORT_SOURCES ${KV_SUPPORT_DIR}/engine/memdisk.cpp ${KV_SUPPORT_DIR}/engine/disklayout.cpp
  ${KV_SUPPORT_DIR}/peers/fattools.cpp)
add_library(kv_testsupport STATIC ${KV_SUPPORT_SOURCES})
target_include_directories(kv_testsupport PUBLIC ${KV_TEST_DIR})
target_link_libraries(kv_testsupport PUBLIC kv_fat kv_fatvolume kv_test_process GTest::gtest)
target_compile_definitions(kv_testsupport PUBLIC ${KV_ENGINE_DEFINE})
add_library(kv_testsupport_frame STATIC ${KV_SUPPORT_SOURCES})
target_include_directories(kv_testsupport_frame PUBLIC ${KV_TEST_DIR})
target_link_libraries(kv_testsupport_frame PUBLIC kv_fat_frame kv_fatvolume kv_test_process GTest::gtest)
target_compile_definitions(kv_testsupport_frame PUBLIC ${KV_ENGINE_DEFINE})

add_library(kv_engine_fixture STATIC ${KV_SUPPORT_DIR}/engine/engine_fixture.cpp)
target_link_libraries(kv_engine_fixture PUBLIC kv_testsupport)

# Whole images, the peers as oracles and the korvane runner, for the tiers that judge the
# korvane binary by the images it leaves (interop, robustness, faults, tools).
add_library(kv_proof_support STATIC ${KV_SUPPORT_DIR}/images/fatimage.cpp
  ${KV_SUPPORT_DIR}/shell/runner.cpp ${KV_SUPPORT_DIR}/peers/peers.cpp)
target_include_directories(kv_proof_support PUBLIC ${KV_TEST_DIR})
target_link_libraries(kv_proof_support PUBLIC kv_fatvolume kv_test_process)
target_compile_definitions(kv_proof_support PRIVATE ${KV_ENGINE_DEFINE} KV_BINARY_DIR="${CMAKE_BINARY_DIR}")

# kv_drive: for the faults tier, the transfer-count tests and the benchmarks.
add_executable(kv_drive ${KV_SUPPORT_DIR}/faults/kvdrive.cpp)
target_link_libraries(kv_drive PRIVATE kv_hoststart kv_shell kv_platform)

# Tests that drive the korvane binary build it first.
function(kv_needs_korvane test)
  add_dependencies(${test} korvane)
endfunction()
