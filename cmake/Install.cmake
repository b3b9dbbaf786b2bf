# cmake --install: the two programs, their assets where the programs look for
# them (<bin>/../share/skelvora/assets), the desktop entry with its icon, and
# an example settings file. CPack turns the same set into a .deb
# (./run package).
install(TARGETS skelvora skelvora-world RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${SKV_ASSETS_DIR}/ DESTINATION ${SKV_SHARE_DIR}/assets)
install(FILES ${PROJECT_SOURCE_DIR}/dist/skelvora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SKV_ASSETS_DIR}/sprites/Icon/skelvora.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${PROJECT_SOURCE_DIR}/dist/skelvora.example.toml ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/docs/script.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skelvora)

set(CPACK_PACKAGE_NAME skelvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "location-based ghost-hunting game with its local world")
set(CPACK_PACKAGE_DESCRIPTION
    "Walk your town and hunt the ghosts that roam it on a dark map. skelvora is the game \
(a window, or headless with a script); skelvora-world plays the game server, backend and \
map service on this machine.")
set(CPACK_PACKAGE_CONTACT "Skelvora developers <skelvora@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Texts are drawn with DejaVu Sans; screenshots find the pictures folder
# through the user-dirs file; a real GPS needs gpsd.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs, gpsd")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
