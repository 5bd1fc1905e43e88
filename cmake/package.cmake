# The Debian package (`cpack -G DEB` in a build directory, or
# scripts/package): what `cmake --install` puts under /usr — tvm, tolvan,
# tolvan-check, the manual pages, the documentation and the demo — and the
# system-wide screen script /etc/tolvane/tolvan.scr, a configuration file of
# the package that an upgrade leaves as the administrator changed it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode launcher for the database tools")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Log in once, then start the suite's tools, a command shell and programs of one's own "
       "from the pull-down menus of one main screen; everything on screen comes from a "
       "plain-text screen script, /etc/tolvane/tolvan.scr. The demo is in /usr/share/tolvane.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed with DESTDIR under the prefix /usr, so that the script goes to
# /etc/tolvane (see install.cmake).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/tolvane/tolvan.scr\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tolvane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Statically linked programs need nothing at run time. Otherwise
# dpkg-shlibdeps names the shared libraries they use, or, without it, the
# ones a dynamic build links.
if(NOT TOLVANE_STATIC)
  find_program(TOLVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(TOLVANE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libtinfo6")
  endif()
endif()
include(CPack)
