# `cpack -G DEB` in a build folder: the installation of cmake/install.cmake
# under /usr as orvia-aula-virtual_<version>-<revision>_amd64.deb, with the
# man page and the documents Debian asks of every package.
set(ORVIA_DEB_NAME orvia-aula-virtual)

# The man page belongs to every installation, not only to the package.
set(ORVIA_MAN_PAGE ${CMAKE_BINARY_DIR}/man/orvia_app.1.gz)
add_custom_command(OUTPUT ${ORVIA_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  # -n: no name or time in the header, so the same page packs the same way.
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/linux/desktop/orvia_app.1 ${ORVIA_MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/linux/desktop/orvia_app.1
  VERBATIM)
add_custom_target(orvia_man_page ALL DEPENDS ${ORVIA_MAN_PAGE})
install(FILES ${ORVIA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES linux/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORVIA_DEB_NAME})

# A Debian revision after the release's version: the package's own changes
# (linux/debian/, this file) ship again without a new release of the program.
set(ORVIA_DEB_REVISION 1)
set(ORVIA_DEB_VERSION ${ORVIA_VERSION_FULL}-${ORVIA_DEB_REVISION})
set(ORVIA_DEB_MAINTAINER "ORVIA <soporte@orviaaula.com>")

# The changelog and lintian's waivers speak of this package alone, so a
# plain `cmake --install` leaves them out: cpack adds them to its own tree.
# SOURCE_DATE_EPOCH, when set, dates the entry as the rest of the release.
string(TIMESTAMP ORVIA_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(linux/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
set(ORVIA_DEB_CHANGELOG ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${ORVIA_DEB_CHANGELOG}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/debian/changelog ${ORVIA_DEB_CHANGELOG}
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(orvia_deb_changelog ALL DEPENDS ${ORVIA_DEB_CHANGELOG})
configure_file(cmake/package_files.cmake.in ${CMAKE_BINARY_DIR}/debian/package_files.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${CMAKE_BINARY_DIR}/debian/package_files.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVIA_DEB_NAME})
set(CPACK_PACKAGE_VENDOR ORVIA)
set(CPACK_PACKAGE_VERSION ${ORVIA_VERSION_FULL})
set(CPACK_PACKAGE_CONTACT ${ORVIA_DEB_MAINTAINER})
# The desktop entry names the program by the prefix it is installed under,
# so the packed tree is staged through DESTDIR with the real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${ORVIA_VERSION_FULL})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVIA_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://app.orviaaula.com)
# Depends from what the binaries link, as dpkg-shlibdeps reads them; the
# private libraries beside the program are found through their RUNPATH.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read by no binary: the Spanish dictionary that WebKit's spell checker
# (Enchant with Hunspell) finds in /usr/share/hunspell. Linked by no binary:
# Poppler, loaded when a PDF is first printed (Debian names the package of
# libpoppler-glib.so.8 libpoppler-glib8).
string(REGEX REPLACE "^(lib.+)\\.so\\.([0-9]+)$" "\\1\\2" _orvia_poppler_package "${ORVIA_POPPLER_GLIB_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hunspell-es, ${_orvia_poppler_package}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop client of the ORVIA Aula Virtual school platform
ORVIA Aula Virtual shows the school platform's courses, tasks and reports
in tabs and does what bare pages cannot: downloads with the student's
session, printing and sharing of the files a page offers, a notice when
the connection is lost and the last useful page at the next start.")
include(CPack)
