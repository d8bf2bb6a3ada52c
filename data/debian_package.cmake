# `cpack -G DEB` in the build folder (scripts/package.sh) packs what `cmake --install` installs,
# under /usr, from the program already built: kasumiro_<version>_<arch>.deb. The libraries it
# needs are found by dpkg-shlibdeps in both executables; what the program only loads at run time
# is recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kasumiro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${KASUMIRO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screenshot tool that keeps the pictures in one folder")
set(CPACK_PACKAGE_DESCRIPTION "Kasumiro saves a fixed part of the screen, or a part selected for each
shot, as a PNG or JPEG file in one folder. A global hot key, a button, a
3 or 10 second delay or a repeating timer takes the picture; it can also
go to the clipboard and be announced by a sound.
.
The window lists the saved pictures newest first with their count and
total size, opens, copies, edits and prints them, and can keep the folder
under a size limit by moving the oldest pictures to the trash. It runs on
X11 and Wayland. Its interface is in Japanese.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so invisible to dpkg-shlibdeps: Qt's Wayland platform, the PulseAudio backend
# of the event sounds and the sounds themselves, the Japanese font, xdg-open for opening pictures.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qt6-wayland, libcanberra-pulse, sound-theme-freedesktop, fonts-noto-cjk, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
# Only what the install rules name; never the build or source folders.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kasumiro;ALL;/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
