# Installing the host build, and its Debian package (CPack).
#
#   bin/                 korvane, bootable, quorbel, fnmtest
#   share/korvane/       KORVANE.EXE and the boot code (bootsect.bin for floppies, mbr.bin,
#                        bootfat16.bin, bootfat32.bin for hard disks), the demo floppy demo.img,
#                        and the disk-making scripts mkfloppy.sh and mkdisk.sh
#   share/man/man1/      a manual page per program (docs/man, with the version and the data
#                        folder of the prefix installed to filled in), compressed with gzip -9n
#   share/doc/korvane/   copyright, changelog.gz
#
# The manual pages are made when they are installed, so that the folder they name is the one
# under the prefix of that install (/usr in the Debian package, /usr/local by default).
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
# Each install makes its pages in a folder of its own (installs may run side by side) and
# installs them from there as install(FILES) would.
set(KV_MAN_PAGES korvane bootable quorbel fnmtest)
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  if(IS_ABSOLUTE \"${KV_DATA_DIR}\")
    set(KV_DATA_FULL_DIR \"${KV_DATA_DIR}\")
  else()
    set(KV_DATA_FULL_DIR \"\${CMAKE_INSTALL_PREFIX}/${KV_DATA_DIR}\")
  endif()
  string(RANDOM LENGTH 16 tag)
  set(made \"${CMAKE_BINARY_DIR}/man-\${tag}\")
  file(MAKE_DIRECTORY \"\${made}\")
  foreach(p ${KV_MAN_PAGES})
    configure_file(\"${CMAKE_SOURCE_DIR}/docs/man/\${p}.1.in\" \"\${made}/\${p}.1\" @ONLY)
    execute_process(COMMAND gzip -9nf \"\${made}/\${p}.1\" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"gzip of the manual page \${p}.1 failed\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE FILES \"\${made}/\${p}.1.gz\")
  endforeach()
  file(REMOVE_RECURSE \"\${made}\")")
install(FILES ${CMAKE_SOURCE_DIR}/docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(CODE "
  string(RANDOM LENGTH 16 tag)
  set(made \"${CMAKE_BINARY_DIR}/changelog-\${tag}\")
  file(MAKE_DIRECTORY \"\${made}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/docs/changelog\" \"\${made}/changelog\" COPYONLY)
  execute_process(COMMAND gzip -9nf \"\${made}/changelog\" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"gzip of the changelog failed\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\" TYPE FILE FILES \"\${made}/changelog.gz\")
  file(REMOVE_RECURSE \"\${made}\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shell and tools for running programs on bare PC hardware from FAT disks")
# The description's lines stay within the 80 columns a package manager shows.
set(CPACK_PACKAGE_DESCRIPTION
    "korvane is an interactive command shell on its own FAT12/FAT16/FAT32 engine,\nrun on Linux over disk images through a virtual PC, and booted on a PC (or run\nunder DOS) as KORVANE.EXE. The package holds the Linux programs korvane,\nbootable, quorbel and fnmtest, KORVANE.EXE with its boot code, and the scripts\nthat make bootable floppies, hard disks and USB sticks.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "korvane developers <korvane@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosfstools, mtools")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qemu-system-x86, dosbox")
include(CPack)
