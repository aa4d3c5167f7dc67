kv_add_test(vpc_test LABEL unit SOURCES ${KV_TEST_DIR}/unit/vpc_test.cpp LIBS kv_platform util)

# A stand-in for the shell, so that the host start-up (options, environment, end of input, exit
# handlers) is tested as a program before and besides the real shell.
add_executable(vpc_standin ${KV_TEST_DIR}/unit/vpc_standin.cpp)
target_link_libraries(vpc_standin PRIVATE kv_hoststart kv_int13h kv_time kv_conio kv_stdlib kv_platform)
kv_add_test(vpc_hoststart_test LABEL unit SOURCES ${KV_TEST_DIR}/unit/vpc_hoststart_test.cpp
            LIBS kv_platform)
add_dependencies(vpc_hoststart_test vpc_standin)
target_compile_definitions(vpc_hoststart_test PRIVATE KV_STANDIN="$<TARGET_FILE:vpc_standin>")
