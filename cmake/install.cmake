# Installing the host build, and its Debian package (CPack).
#
#   bin/                 korvane, bootable, quorbel, fnmtest
#   share/korvane/       KORVANE.EXE and the boot code (bootsect.bin for floppies, mbr.bin,
#                        bootfat16.bin, bootfat32.bin for hard disks), the demo floppy demo.img,
#                        and the disk-making scripts mkfloppy.sh and mkdisk.sh
#   share/man/man1/      a manual page per program (docs/man, with the version filled in)
#
# The 16-bit files come from a pc build: KV_PC_BIN_DIR names its bin folder. By default that is
# the pc tree this build makes beside itself for its tests (pc-tree/bin), which every host build
# brings up to date, so an install never takes files from a pc build of an older tree. An install
# that finds no KORVANE.EXE there stops and says how to build it.
include(GNUInstallDirs)

set(KV_PC_BIN_DIR ${CMAKE_BINARY_DIR}/pc-tree/bin CACHE PATH "bin folder of a pc build (KORVANE.EXE and the boot code) for the install")

set(KV_PC_FILES KORVANE.EXE bootsect.bin mbr.bin bootfat16.bin bootfat32.bin)
set(KV_DATA_DIR ${CMAKE_INSTALL_DATADIR}/korvane)

install(TARGETS korvane bootable quorbel fnmtest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  foreach(f ${KV_PC_FILES})
    if(NOT EXISTS \"${KV_PC_BIN_DIR}/\${f}\")
      message(FATAL_ERROR \"\${f} is not in ${KV_PC_BIN_DIR}: build the pc preset first \"
                          \"(cmake --preset pc && cmake --build --preset pc), or configure with \"
                          \"-DKV_PC_BIN_DIR=<the bin folder of a pc build>\")
    endif()
  endforeach()")
foreach(f IN LISTS KV_PC_FILES)
  install(FILES ${KV_PC_BIN_DIR}/${f} DESTINATION ${KV_DATA_DIR})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/examples/demo.img DESTINATION ${KV_DATA_DIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/examples/boot/mkfloppy.sh ${CMAKE_SOURCE_DIR}/examples/boot/mkdisk.sh
        DESTINATION ${KV_DATA_DIR})
foreach(p korvane bootable quorbel fnmtest)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${p}.1.in ${CMAKE_BINARY_DIR}/man/${p}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${p}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shell and tools for running programs on bare PC hardware from FAT disks")
set(CPACK_PACKAGE_DESCRIPTION
    "korvane is an interactive command shell on its own FAT12/FAT16/FAT32 engine, run on Linux over disk images through a virtual PC, and booted on a PC (or run under DOS) as KORVANE.EXE. The package holds the Linux programs korvane, bootable, quorbel and fnmtest, KORVANE.EXE with its boot code, and the scripts that make bootable floppies, hard disks and USB sticks.")
set(CPACK_PACKAGE_CONTACT "korvane developers <korvane@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosfstools, mtools")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qemu-system-x86, dosbox")
include(CPack)
