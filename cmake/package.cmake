# `cpack -G DEB`: the package kestral, from what cmake/install.cmake
# installs. Its library dependencies come from dpkg-shlibdeps on the built
# commands (libc6, libstdc++6, libgcc-s1, libpng16-16, zlib1g, libdeflate0 today); kestral-install also opens
# pseudo-terminals through libutil, part of libc6 since glibc 2.34.
set(CPACK_PACKAGE_NAME kestral)
set(CPACK_PACKAGE_VENDOR "kestral")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The packaging is versioned apart from the code (0.1.0-1), as its
# changelog says.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTRAL_DEBIAN_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode DOS installer re-created, with its preparation tool")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "kestral-install runs a text-mode installer for MS-DOS on a virtual PC in\n"
       "a terminal, or driven by a script; kestral-prep describes, checks and\n"
       "fills the configuration block of an installer executable. The DOS\n"
       "executable and a demo product are in /usr/share/kestral.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRAL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The DOS demo's make-filler, which writes its data files, is a Python
# script; the rest comes from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
# The demo packs its archives with makeself; a DOS machine to try the DOS
# executable in is dosbox; a screen dump as a PNG is drawn with the code
# page 437 console font of console-data.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "makeself, dosbox, qemu-system-x86, console-data")
set(CPACK_STRIP_FILES ON)
include(CPack)
