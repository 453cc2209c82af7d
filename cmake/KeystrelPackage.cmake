# The Debian package (scripts/package; cpack -G DEB in a build tree):
#   /usr/bin                 keystrel (a link) and the tools a house needs
#   /usr/lib/keystrel        the panel and its web engine module side by side,
#                            so the panel finds the module in its own folder
#   /usr/share/keystrel/program  the demo program folder (settings, Slate
#                            skin, pictures, device file, demo house)
#   /usr/lib/systemd/system  the kiosk units (X11, and Wayland under cage) and
#                            the music and house server units
# The house's own program folder is /var/lib/keystrel: the package scripts
# fill it from the demo folder on first install and never overwrite what the
# house has changed (the options dialog writes there).
include(GNUInstallDirs)

if(NOT TARGET keystrel OR NOT TARGET keystrel-browser)
  return() # a partial tree (KEYSTREL_SKIP_DIRS): nothing to package
endif()

set(KEYSTREL_PRIVATE_DIR lib/keystrel)
install(TARGETS keystrel RUNTIME DESTINATION ${KEYSTREL_PRIVATE_DIR})
install(TARGETS keystrel-browser LIBRARY DESTINATION ${KEYSTREL_PRIVATE_DIR})
# /usr/bin/keystrel runs the panel in /usr/lib/keystrel (the executable's own
# folder is where the panel looks for its web engine module).
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(CREATE_LINK ../${KEYSTREL_PRIVATE_DIR}/keystrel ${CMAKE_CURRENT_BINARY_DIR}/packaging/keystrel SYMBOLIC)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/keystrel DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS packaging/keystrel-session packaging/keystrel-wayland-session packaging/keystrel-fill-folder
  packaging/keystrel-kiosk-start packaging/keystrel-stop packaging/keystrel-rotation packaging/keystrel-wayland-start
  DESTINATION ${KEYSTREL_PRIVATE_DIR})
# Group video may set the backlight (the panel's user is in it).
install(FILES packaging/70-keystrel-backlight.rules DESTINATION lib/udev/rules.d)

foreach(tool keystrel-config keystrel-sim keystrel-fetch keystrel-query keystrel-music-server
    keystrel-house-server)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(DIRECTORY ${KEYSTREL_PROGRAM_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/keystrel/program
  PATTERN keystrel EXCLUDE
  PATTERN keystrel-browser.so EXCLUDE
  PATTERN Keystrel.ini EXCLUDE)
# The settings as the house's folder has them (the build tree's copy names
# the build tree's pages).
install(FILES demo/Keystrel.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/keystrel/program)
install(FILES packaging/keystrel.service packaging/keystrel-wayland.service packaging/keystrel-music-server.service
  packaging/keystrel-house-server.service
  DESTINATION lib/systemd/system)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keystrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keystrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen touch panel for a home: lights, music, web, media")
set(CPACK_PACKAGE_CONTACT "Keystrel developers <keystrel@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is for the target, not for the build machine.
if(CMAKE_CROSSCOMPILING AND KEYSTREL_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KEYSTREL_DEB_ARCH})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
# Library packages from what the binaries link; the rest by hand: the X11
# platform plugin, the faces the designs name, adduser for the panel's user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The skin's faces are dependencies, not recommendations: without URW's
# close Century Gothic the skin's lines fall back to a wider face and run
# into each other.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation, fonts-urw-base35, adduser")
# The kiosk sessions (X server, xinit, xset; or cage, which Debian builds
# to start Xwayland too, and the toolkit's Wayland platform).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "xinit, xserver-xorg-core, xserver-xorg-input-libinput, x11-xserver-utils, xinput, qt6-image-formats-plugins")
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", cage, xwayland, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mpd, mosquitto")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# gzip: quicker to build than xz, and the package test builds it.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
