# The shell fuzzer (tests/shellfuzz/): the oracle over the shell inside the test process, its
# replay of kept inputs in this tier, and the seeded driver that hunts for new faults
# (shellfuzz_hunt RUNS SEED OUT). The libFuzzer build of the same oracle is tests/shellfuzz/run.sh.
add_library(kv_shellfuzz STATIC ${KV_TEST_DIR}/shellfuzz/oracle.cpp ${KV_TEST_DIR}/shellfuzz/fatreader.cpp)
target_include_directories(kv_shellfuzz PUBLIC ${KV_TEST_DIR})
target_link_libraries(kv_shellfuzz PUBLIC kv_test_process kv_shell kv_clib kv_startup kv_platform)
kv_add_test(robustness_shell_fuzz_replay LABEL robustness
  SOURCES ${KV_TEST_DIR}/shellfuzz/replay_test.cpp LIBS kv_shellfuzz)
add_executable(shellfuzz_hunt ${KV_TEST_DIR}/shellfuzz/hunt.cpp)
target_link_libraries(shellfuzz_hunt PRIVATE kv_shellfuzz)
