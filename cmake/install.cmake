# What `cmake --install` puts where: the commands in bin/, the DOS
# executable and the demo in share/kestral/, the manual pages in
# share/man/man1/.
include(GNUInstallDirs)

install(TARGETS kestral-install kestral-prep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The DOS build: a target of this project once it has one, until then the
# file scripts/build-dos makes. Point KESTRAL_DOS_EXECUTABLE elsewhere to
# package another; a build without it packages none.
set(KESTRAL_DOS_TARGET kestral_dos CACHE STRING "The CMake target of the DOS executable")
set(KESTRAL_DOS_EXECUTABLE ${CMAKE_SOURCE_DIR}/build/dos/INSTALL.COM
    CACHE FILEPATH "The DOS executable, while it is built outside CMake")
if(TARGET ${KESTRAL_DOS_TARGET})
  install(FILES $<TARGET_FILE:${KESTRAL_DOS_TARGET}> DESTINATION ${CMAKE_INSTALL_DATADIR}/kestral)
else()
  install(FILES ${KESTRAL_DOS_EXECUTABLE} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestral OPTIONAL)
endif()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestral/demo
        PATTERN run EXCLUDE)

# Debian keeps manual pages compressed; -n leaves the time out so that two
# builds give the same bytes.
set(KESTRAL_MAN_PAGES kestral-install.1 kestral-prep.1)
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
