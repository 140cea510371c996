# What `cmake --install` puts beside the two programs, and the Debian
# package that CPack builds from it.

include(GNUInstallDirs)

set(QUENLIX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${QUENLIX_PACKAGING_DIR}/quenlix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The 48 x 48 icon that the desktop entry names.
if(EXISTS ${PROJECT_SOURCE_DIR}/assets/quenlix.png)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/quenlix.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
endif()

# Debian keeps manual pages compressed; -n leaves the name and time out, so
# the same page always gives the same bytes.
find_program(QUENLIX_GZIP gzip)
if(QUENLIX_GZIP)
  set(QUENLIX_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/quenlix-cli.1.gz)
  add_custom_command(
    OUTPUT ${QUENLIX_MAN_PAGE}
    COMMAND ${QUENLIX_GZIP} -9 -n -c ${QUENLIX_PACKAGING_DIR}/quenlix-cli.1 > ${QUENLIX_MAN_PAGE}
    DEPENDS ${QUENLIX_PACKAGING_DIR}/quenlix-cli.1
    VERBATIM)
  add_custom_target(quenlix-man-page ALL DEPENDS ${QUENLIX_MAN_PAGE})
else()
  set(QUENLIX_MAN_PAGE ${QUENLIX_PACKAGING_DIR}/quenlix-cli.1)
endif()
install(FILES ${QUENLIX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- the Debian package ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quenlix developers <quenlix@localhost>")
# CPack indents each line and turns the empty one into Debian's " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "store any file as a DNA text and back
Quenlix writes any file as a text of the nucleotide letters G, A, T and C,
two bits to a letter, and turns such a text back into the file. Its
sequence tools transcribe a DNA text into RNA, translate its codons into a
chain of amino-acid labels and count the byte values of a file.

The package holds the window (quenlix) and the command-line tool
(quenlix-cli), which gives the window's results for batches and pipes.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The Qt runtime of the window, named outright: the platform plugins are
# loaded at run time, so no scan of the programs' libraries finds them, and
# the window's captions are set in DejaVu Sans.
set(QUENLIX_RUNTIME_PACKAGES "libqt6widgets6, libqt6gui6, libqt6core6, qt6-qpa-plugins, fonts-dejavu-core")
# Where dpkg-shlibdeps exists it adds every shared library the two programs
# link, with the versions they need; elsewhere the versions of Debian 12's
# Qt, libspng and zlib (the PNG charts) are named by hand.
find_program(QUENLIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUENLIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QUENLIX_RUNTIME_PACKAGES}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "${QUENLIX_RUNTIME_PACKAGES}, libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libspng0, zlib1g, libstdc++6 (>= 12)")
endif()
# The external viewers start a desktop text editor or xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
