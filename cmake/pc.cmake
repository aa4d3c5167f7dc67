# The 16-bit PC build: every file under src/ is compiled for real mode on a 386, freestanding.
# platform/pc/ adds the start-up, int86x and movedata in assembly and links KORVANE.EXE.
set(KV_PLATFORM_INCLUDE ${CMAKE_SOURCE_DIR}/platform/pc/include)
set(KV_PC_FLAGS -m16 -march=i386 -ffreestanding -fno-pic -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-stack-protector -fcf-protection=none -mno-mmx -mno-sse
    -ffunction-sections -fdata-sections -malign-data=abi -Os -Wall -Wextra)

file(GLOB_RECURSE KV_PC_SOURCES CONFIGURE_DEPENDS ${KV_SRC}/*.cpp)
file(GLOB KV_PC_ENGINE_SOURCES CONFIGURE_DEPENDS ${KV_SRC}/${KV_ENGINE_GLOB})
set_source_files_properties(${KV_PC_ENGINE_SOURCES} PROPERTIES COMPILE_DEFINITIONS ${KV_ENGINE_DEFINE})
add_library(kv_pc_objs OBJECT ${KV_PC_SOURCES})
target_compile_options(kv_pc_objs PRIVATE ${KV_PC_FLAGS})
target_include_directories(kv_pc_objs PRIVATE ${KV_SRC} ${KV_PLATFORM_INCLUDE})

add_subdirectory(platform/pc)
