# What `cmake --install` puts beside the two programs, and the Debian
# package that CPack builds from it.

include(GNUInstallDirs)

set(QUENLIX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${QUENLIX_PACKAGING_DIR}/quenlix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The 48 x 48 icon that the desktop entry names.
if(EXISTS ${PROJECT_SOURCE_DIR}/assets/quenlix.png)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/quenlix.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
endif()

# Debian keeps manual pages and changelogs compressed; -n leaves the name
# and time out, so the same text always gives the same bytes.
find_program(QUENLIX_GZIP gzip REQUIRED)
function(quenlix_install_gzipped source destination name)
  set(packed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND ${QUENLIX_GZIP} -9 -n -c ${source} > ${packed}
    DEPENDS ${source}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "quenlix-gzip-${name}" target)
  add_custom_target(${target} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${destination})
endfunction()

# --- the package's identity, licence, history and AppStream metainfo ---
# The project has no public web home yet, so the metainfo names none: a
# placeholder address fails `appstreamcli validate` as users run it, which
# fetches every address. The AppStream id keeps the reserved .example
# domain. Give QUENLIX_HOMEPAGE once there is a home, with screenshot.png
# beside its front page.
set(QUENLIX_HOMEPAGE "" CACHE STRING "The project's web home, as the metainfo names it (none: left out)")
set(QUENLIX_WEB_ELEMENTS "")
if(QUENLIX_HOMEPAGE)
  string(CONCAT QUENLIX_WEB_ELEMENTS
         "  <url type=\"homepage\">${QUENLIX_HOMEPAGE}</url>\n"
         "  <screenshots>\n"
         "    <screenshot type=\"default\">\n"
         "      <caption>A file and its DNA text loaded in the window</caption>\n"
         "      <image>${QUENLIX_HOMEPAGE}/screenshot.png</image>\n"
         "    </screenshot>\n"
         "  </screenshots>\n")
endif()
set(QUENLIX_APP_ID "example.quenlix.Quenlix" CACHE STRING "The AppStream component id")
set(QUENLIX_MAINTAINER "Quenlix maintainers <maintainers@users.noreply.c-seed-a2baf51a.example>"
    CACHE STRING "The package's Maintainer field")

set(QUENLIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quenlix)
install(FILES ${QUENLIX_PACKAGING_DIR}/copyright DESTINATION ${QUENLIX_DOC_DIR})
# A Debian native package keeps its history as changelog.gz.
quenlix_install_gzipped(${QUENLIX_PACKAGING_DIR}/changelog ${QUENLIX_DOC_DIR} changelog)

# The release the metainfo names: the project's version, dated by the top
# entry of the changelog (" -- NAME <ADDRESS>  Tue, 22 Dec 2026 06:00:00 +0000").
file(STRINGS ${QUENLIX_PACKAGING_DIR}/changelog QUENLIX_CHANGELOG_TRAILERS REGEX "^ -- ")
list(GET QUENLIX_CHANGELOG_TRAILERS 0 QUENLIX_LATEST_TRAILER)
if(NOT QUENLIX_LATEST_TRAILER MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in \"${QUENLIX_LATEST_TRAILER}\"")
endif()
set(QUENLIX_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND QUENLIX_MONTHS ${CMAKE_MATCH_2} QUENLIX_MONTH_INDEX)
math(EXPR QUENLIX_MONTH "${QUENLIX_MONTH_INDEX} + 1")
string(LENGTH ${QUENLIX_MONTH} QUENLIX_MONTH_DIGITS)
string(LENGTH ${CMAKE_MATCH_1} QUENLIX_DAY_DIGITS)
set(QUENLIX_MONTH_PAD "")
set(QUENLIX_DAY_PAD "")
if(QUENLIX_MONTH_DIGITS EQUAL 1)
  set(QUENLIX_MONTH_PAD 0)
endif()
if(QUENLIX_DAY_DIGITS EQUAL 1)
  set(QUENLIX_DAY_PAD 0)
endif()
set(QUENLIX_RELEASE_DATE "${CMAKE_MATCH_3}-${QUENLIX_MONTH_PAD}${QUENLIX_MONTH}-${QUENLIX_DAY_PAD}${CMAKE_MATCH_1}")
set(QUENLIX_RELEASE_VERSION ${PROJECT_VERSION})

# The manual pages carry the date and version of that release: their .TH
# line is written anew here, so that no page keeps a date of its own.
foreach(page quenlix.1 quenlix-cli.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUENLIX_PACKAGING_DIR}/${page})
  file(READ ${QUENLIX_PACKAGING_DIR}/${page} QUENLIX_PAGE_TEXT)
  string(REGEX REPLACE "^\\.TH ([^ ]+) ([0-9]+) \"[^\"]*\" \"Quenlix [^\"]*\""
         ".TH \\1 \\2 \"${QUENLIX_RELEASE_DATE}\" \"Quenlix ${PROJECT_VERSION}\"" QUENLIX_DATED_TEXT "${QUENLIX_PAGE_TEXT}")
  if(QUENLIX_DATED_TEXT STREQUAL QUENLIX_PAGE_TEXT AND NOT QUENLIX_PAGE_TEXT MATCHES "^\\.TH [^ ]+ [0-9]+ \"${QUENLIX_RELEASE_DATE}\"")
    message(FATAL_ERROR "packaging/${page}: its first line is no .TH line to date")
  endif()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/dated/${page}.new "${QUENLIX_DATED_TEXT}")
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/packaging/dated/${page}.new ${CMAKE_CURRENT_BINARY_DIR}/packaging/dated/${page} COPYONLY)
  quenlix_install_gzipped(${CMAKE_CURRENT_BINARY_DIR}/packaging/dated/${page} ${CMAKE_INSTALL_MANDIR}/man1 ${page})
endforeach()
set(QUENLIX_DATED_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/packaging/dated CACHE INTERNAL "")
set(QUENLIX_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/packaging/${QUENLIX_APP_ID}.metainfo.xml)
configure_file(${QUENLIX_PACKAGING_DIR}/quenlix.metainfo.xml.in ${QUENLIX_METAINFO} @ONLY)
install(FILES ${QUENLIX_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# A stripped install (the package's) also drops the compiler's .comment
# notes, as Debian strips its programs. The programs' own install rules run
# before this one.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program quenlix quenlix-cli)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

# --- the Debian package ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUENLIX_MAINTAINER}")
# CPack indents each line and turns the empty one into Debian's " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "store any file as a DNA text and back
Quenlix writes any file as a text of the nucleotide letters G, A, T and C,
two bits to a letter, and turns such a text back into the file. Its
sequence tools transcribe a DNA text into RNA, translate its codons into a
chain of amino-acid labels and count the byte values of a file.

The package holds the window (quenlix) and the command-line tool
(quenlix-cli), which gives the window's results for batches and pipes.

quenlix-cli also stores files in DNA oligo pools: pool writes the oligos
and order sheets of a file within synthesis constraints, with
Reed-Solomon redundancy; simulate makes the reads of a sequencing run;
recover rebuilds the file from such reads, checked against its digest;
check reports how sequences meet synthesis constraints. recover and check
write report pages with figures.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(QUENLIX_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUENLIX_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# What no scan of the programs' libraries finds: Qt loads its platform
# plugins at run time, and the window's captions are set in DejaVu Sans.
set(QUENLIX_RUNTIME_PACKAGES "qt6-qpa-plugins, fonts-dejavu-core")
# dpkg-shlibdeps adds every shared library the two programs link, with the
# versions they need, so a library added to the build is declared by itself.
# Without it (not a Debian system) the Debian 12 libraries are named by hand.
find_program(QUENLIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUENLIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QUENLIX_RUNTIME_PACKAGES}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "${QUENLIX_RUNTIME_PACKAGES}, libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libspng0, zlib1g, libisal2, libxxhash0, libnettle8, libstdc++6 (>= 12)")
endif()
# The external viewers start a desktop text editor or xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
