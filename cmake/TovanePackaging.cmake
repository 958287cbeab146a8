# What `cmake --install` puts under the prefix, the man pages it needs, the .deb that
# `make package` builds with CPack, and the tests of both (labels install and package).
include(GNUInstallDirs)

set(TOVANE_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(TOVANE_APP_ID io.github.tovane.Tovane)
set(TOVANE_PACKAGE_MAINTAINER "The Tovane developers <maintainers@tovane.invalid>"
    CACHE STRING "The Maintainer field of the .deb")

# ---- the programs ----
install(TARGETS tovane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tovane)
  install(TARGETS tovane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The desktop entry. *.gba is Debian's shared-mime-info's application/x-gba-rom, so the
  # entry only names that type and no MIME package of our own is needed.
  install(FILES ${TOVANE_DIST_DIR}/${TOVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  configure_file(${TOVANE_DIST_DIR}/${TOVANE_APP_ID}.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/dist/${TOVANE_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/dist/${TOVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icons drawn by app/qt/resources/make_icons.py, committed so that no Python is needed.
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/app/qt/resources/tovane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tovane.png)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/app/qt/resources/tovane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# ---- man pages, from each program's own --help and --version ----
find_program(TOVANE_HELP2MAN help2man)
if(NOT TOVANE_HELP2MAN)
  message(FATAL_ERROR "The man pages need help2man: run 'make deps' (or apt-get install help2man).")
endif()
set(TOVANE_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${TOVANE_MAN_DIR})
set(TOVANE_MAN_PAGES)
set(summary_tovane "view and edit the LZ77-compressed graphics of Game Boy Advance ROMs")
set(summary_tovane-cli "batch commands on the LZ77-compressed graphics of Game Boy Advance ROMs")
foreach(program tovane tovane-cli)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${TOVANE_MAN_DIR}/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${TOVANE_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
            "-DSUMMARY=${summary_${program}}" -DINCLUDE=${TOVANE_DIST_DIR}/${program}.h2m -DOUTPUT=${page}
            -DLSAN_SUPPRESSIONS=${CMAKE_SOURCE_DIR}/tools/lsan.supp -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${TOVANE_DIST_DIR}/${program}.h2m ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Writing the man page ${program}.1"
    VERBATIM)
  list(APPEND TOVANE_MAN_PAGES ${page})
endforeach()
add_custom_target(man-pages ALL DEPENDS ${TOVANE_MAN_PAGES})
install(FILES ${TOVANE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- the .deb ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tovane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphics viewer and editor for Game Boy Advance ROMs")
set(CPACK_PACKAGE_DESCRIPTION [[
Tovane finds the graphics a Game Boy Advance ROM image keeps compressed in
the BIOS's LZ77 format, shows them as tiles with the game's own palettes,
exports and imports pictures (PNG, GIF) and raw bytes, and writes edited
graphics back into the ROM, redirecting the pointers to a block that moves.
The package holds the window, tovane, and the command line, tovane-cli.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # build/tovane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The libraries the programs link (Qt 6, libpng, giflib, zlib) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmgba is opened at run time (emu/mgba_loader.cpp), so dpkg-shlibdeps does not see it.
string(REGEX REPLACE "^lib(.+)\\.so\\.(.+)$" "lib\\1\\2" TOVANE_MGBA_PACKAGE "${TOVANE_MGBA_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TOVANE_MGBA_PACKAGE}")
# Qt's platform themes and input methods are plugins no program links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-qpa-plugins)
include(CPack)

# ---- tests ----
if(TOVANE_WITH_TESTS AND TARGET tovane)
  enable_testing()
  add_test(NAME install_tree
    COMMAND bash ${TOVANE_DIST_DIR}/test/check-install.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  add_test(NAME deb_package
    COMMAND bash ${TOVANE_DIST_DIR}/test/check-package.sh ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND} ${PROJECT_VERSION})
  # cmake --install writes install_manifest.txt into the build folder.
  set_tests_properties(install_tree PROPERTIES LABELS install RESOURCE_LOCK tovane_install TIMEOUT 120)
  set_tests_properties(deb_package PROPERTIES LABELS package RESOURCE_LOCK tovane_install TIMEOUT 180)
endif()
