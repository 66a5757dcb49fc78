# What `cmake --install` puts where, and the Debian package CPack makes of it
# (`cpack -G DEB`, or ./package.sh). An installed program keeps its data in the user's
# application data directory and copies the empty register from share/mervanta at its
# first start (core/DataDirectory).
include(GNUInstallDirs)
# Installing (and packaging) takes what is built and builds nothing: ./package.sh builds the
# program first, and the package test must not rebuild the suite under the running tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(MERVANTA_APP_ID org.mervanta.mervanta)
set(MERVANTA_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/resources/desktop)

install(TARGETS mervanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MERVANTA_EMPTY_DB} DESTINATION ${CMAKE_INSTALL_DATADIR}/mervanta)
install(FILES resources/templates/main.json resources/templates/duplicate.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mervanta/templates)
install(FILES ${MERVANTA_DESKTOP_DIR}/${MERVANTA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MERVANTA_DESKTOP_DIR}/${MERVANTA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MERVANTA_DESKTOP_DIR}/${MERVANTA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${MERVANTA_DESKTOP_DIR}/icons/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${MERVANTA_APP_ID}.png)
endforeach()

set(CPACK_PACKAGE_NAME mervanta)
set(CPACK_PACKAGE_VENDOR "Mervanta")
set(CPACK_PACKAGE_CONTACT "Mervanta developers <mervanta@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of medical-device trading licences")
set(CPACK_PACKAGE_DESCRIPTION
  "Mervanta keeps a regional drug administration office's register of business licences issued to medical-device trading enterprises: it lists and edits them, imports them from Unc packages and Excel workbooks, prints certificates, exports the register to Excel and reports new and changed licences to the national bureau.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY mervanta)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see, because the program loads it at run time: the Qt SQLite
# driver and window-system plugins, Qt's own Chinese texts, and the Chinese serif face the
# certificate and the editor are drawn in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-cjk")
include(CPack)
