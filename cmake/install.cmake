# What `cmake --install` puts where: the commands in bin/, the DOS
# executable and the demo in share/kestral/, the manual pages in
# share/man/man1/, the licence and the package's changelog in
# share/doc/kestral/.
include(GNUInstallDirs)

# Who answers for the package: the changelog's trailer and the package's
# Maintainer field say the same.
set(KESTRAL_MAINTAINER "kestral developers <kestral@example.org>"
    CACHE STRING "The Debian package's maintainer, as NAME <ADDRESS>")
# The upstream version and the packaging's revision of it.
set(KESTRAL_DEBIAN_REVISION 1)
set(KESTRAL_DEBIAN_VERSION ${PROJECT_VERSION}-${KESTRAL_DEBIAN_REVISION})

install(TARGETS kestral-install kestral-extract kestral-prep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The DOS build, made by the `dos` target; KESTRAL_DOS_EXECUTABLE packages
# another file instead, and a build with neither packages none.
set(KESTRAL_DOS_EXECUTABLE "" CACHE FILEPATH "A DOS executable to package instead of the build's")
if(KESTRAL_DOS_EXECUTABLE)
  install(FILES ${KESTRAL_DOS_EXECUTABLE} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestral)
elseif(KESTRAL_DOS)
  install(FILES ${KESTRAL_INSTALL_EXE} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestral)
endif()

# The extractor kestral-prep puts in front of every archive it packs.
install(FILES ${KESTRAL_STUB} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestral)

# Without what a run of the demo leaves: its folder, and the DOS product's
# data files, which demo/dos/make-filler writes.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestral/demo
        PATTERN run EXCLUDE REGEX "/dos/DATA[0-9]+$" EXCLUDE PATTERN .gitignore EXCLUDE
        PATTERN make-filler
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                    WORLD_EXECUTE)

# Debian keeps manual pages compressed; -n leaves the time out so that two
# builds give the same bytes.
set(KESTRAL_MAN_PAGES kestral-install.1 kestral-prep.1 kestral-dosbox.1 kestral-qemu.1 kestral-extract.1)
set(compressed)
foreach(page ${KESTRAL_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page})
  set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(kestral_man ALL DEPENDS ${compressed})
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence in the machine-readable form Debian reads, and the changelog
# as Debian ships it: compressed, without the time in the gzip header.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog.Debian
               @ONLY)
set(KESTRAL_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
add_custom_command(OUTPUT ${KESTRAL_CHANGELOG}
                   COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/doc/changelog.Debian > ${KESTRAL_CHANGELOG}
                   DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.Debian VERBATIM)
add_custom_target(kestral_changelog ALL DEPENDS ${KESTRAL_CHANGELOG})
install(FILES ${KESTRAL_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
