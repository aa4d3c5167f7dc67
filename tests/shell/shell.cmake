# Transcripts: the korvane binary driven with keys over small floppy images made by mkfs.fat and
# mtools. The binary is built first.
kv_add_test(shell_transcripts LABEL shell SOURCES ${KV_TEST_DIR}/shell/transcript_test.cpp LIBS kv_test_process)
add_dependencies(shell_transcripts korvane)

# The shell and its file copy inside the test process, on images with injected disk faults.
kv_add_test(shell_diskfaults LABEL shell SOURCES ${KV_TEST_DIR}/shell/diskfaults_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)

kv_add_test(shell_mem LABEL shell SOURCES ${KV_TEST_DIR}/shell/mem_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)

kv_add_test(shell_demo LABEL shell SOURCES ${KV_TEST_DIR}/shell/demo_test.cpp LIBS kv_test_process)
add_dependencies(shell_demo korvane)

kv_add_test(shell_iterator LABEL shell SOURCES ${KV_TEST_DIR}/shell/iterator_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)

kv_add_test(shell_terminal LABEL shell SOURCES ${KV_TEST_DIR}/shell/terminal_test.cpp LIBS kv_test_process util)
add_dependencies(shell_terminal korvane)

# Reads of lookups over large directories, counted by the virtual PC.
kv_add_test(shell_lookup_cost LABEL shell SOURCES ${KV_TEST_DIR}/shell/lookup_cost_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)

kv_add_test(shell_exchange LABEL shell SOURCES ${KV_TEST_DIR}/shell/exchange_test.cpp
  LIBS kv_test_process kv_shell kv_clib kv_startup kv_platform)

# The options that choose drives, through the binary, over a pipe and on a pseudo-terminal.
kv_add_test(shell_options LABEL shell SOURCES ${KV_TEST_DIR}/shell/options_test.cpp LIBS kv_test_process util)
add_dependencies(shell_options korvane)

# One image, one writer: the lock between two korvanes, mcopy's writes while korvane waits.
kv_add_test(shell_sharing LABEL shell SOURCES ${KV_TEST_DIR}/shell/sharing_test.cpp LIBS kv_test_process util)
add_dependencies(shell_sharing korvane)
