# The system's modules, one static library each, so that a test links only what it needs. Sources
# are found by folder; a new file in a module's folder joins it at the next configure, and a
# module whose folder holds no source stops the configure instead of vanishing from the build.

set(KV_SRC ${CMAKE_SOURCE_DIR}/src)

# The engine's internals header (stdio/fat/fatint.h) opens only where KV_ENGINE_DEFINE is set:
# for the engine's own files and for the tests. The C library, the shell and the binding see the
# engine through stdio/fat/fat.h alone, and a file of theirs that reaches further fails to build.
set(KV_ENGINE_DEFINE KORVANE_FAT_ENGINE)
set(KV_ENGINE_GLOB stdio/fat/*.cpp)
# The engine's volume layer: on-disk structures, discovery and mounting, sector access, the caches
# and their coherence, FAT entries, chains, the chain walker and the sector map. It is a module of
# its own (kv_fat_frame), which the rest of the engine (kv_fat) builds on and the tests of that
# layer link alone.
set(KV_VOLUME_LAYER_FILES
  stdio/cache.cpp stdio/fat/ondisk.cpp stdio/fat/names.cpp stdio/fat/geometry.cpp stdio/fat/mount.cpp
  stdio/fat/discover.cpp stdio/fat/diskio.cpp stdio/fat/fatwin.cpp stdio/fat/dirimage.cpp
  stdio/fat/coherence.cpp stdio/fat/flush.cpp stdio/fat/removals.cpp stdio/fat/fatent.cpp stdio/fat/chain.cpp
  stdio/fat/walk.cpp
  stdio/fat/sectormap.cpp)
# The engine's files: kv_fat_frame and kv_fat on the host, the second code segment of KORVANE.EXE
# on the PC.
set(KV_ENGINE_FILES ${KV_ENGINE_GLOB} stdio/cache.cpp)

# kv_module(NAME  FILES <globs relative to src/>  [EXCLUDE <files relative to src/>]  DEPS <modules>)
function(kv_module name)
  cmake_parse_arguments(M "" "" "FILES;EXCLUDE;DEPS" ${ARGN})
  set(srcs)
  foreach(g IN LISTS M_FILES)
    file(GLOB found CONFIGURE_DEPENDS ${KV_SRC}/${g})
    list(APPEND srcs ${found})
  endforeach()
  foreach(f IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM srcs ${KV_SRC}/${f})
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "module ${name}: no source matches ${M_FILES} under ${KV_SRC}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_compile_options(${name} PRIVATE ${KV_SYSTEM_FLAGS})
  target_include_directories(${name} PUBLIC ${KV_SRC} ${KV_PLATFORM_INCLUDE})
  if(M_DEPS)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  endif()
endfunction()

# The module map of the system. The platform layer (kv_platform) is defined by
# platform/<platform>/ and provides int86x, movedata and the far-address helpers.
macro(kv_system_modules)
  set(KV_PLATFORM_INCLUDE ${CMAKE_SOURCE_DIR}/platform/${KV_PLATFORM}/include)
  kv_module(kv_string  FILES string/*.cpp)
  kv_module(kv_fmt     FILES stdio/snprintf.cpp            DEPS kv_string)
  kv_module(kv_stdlib  FILES stdlib/*.cpp                  DEPS kv_string)
  kv_module(kv_conio   FILES conio/*.cpp stdio/pinscr.cpp stdio/printf.cpp DEPS kv_fmt)
  kv_module(kv_time    FILES time/*.cpp                    DEPS kv_conio)
  kv_module(kv_int13h  FILES stdio/int13*.cpp              DEPS kv_conio kv_string)
  kv_module(kv_fat_frame FILES ${KV_VOLUME_LAYER_FILES} DEPS kv_string)
  target_compile_definitions(kv_fat_frame PRIVATE ${KV_ENGINE_DEFINE})
  kv_module(kv_fat     FILES ${KV_ENGINE_GLOB} EXCLUDE ${KV_VOLUME_LAYER_FILES} DEPS kv_fat_frame)
  target_compile_definitions(kv_fat PRIVATE ${KV_ENGINE_DEFINE})
  kv_module(kv_clib    FILES stdio/mystdio.cpp stdio/files.cpp stdio/mydirent.cpp
                       DEPS kv_fat kv_int13h kv_time kv_stdlib kv_conio kv_startup)
  kv_module(kv_fnmatch FILES fnmatch/*.cpp)
  kv_module(kv_startup FILES startup/*.cpp                 DEPS kv_stdlib)
  kv_module(kv_shell   FILES korvane.cpp fcpy.cpp mtchiter.cpp pathsplt.cpp typeshow.cpp
                       DEPS kv_clib kv_fnmatch kv_stdlib kv_time kv_conio)
endmacro()
