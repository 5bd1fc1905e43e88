# What `cmake --install` puts beside the programs (which launcher/ installs
# into bin/): the manual page, and the demo, whose tolvan.scr serves as a
# starting point for a screen script of one's own.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/doc/tvm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/tvm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        RENAME tolvan.1)

set(TOLVANE_DEMO_DEST ${CMAKE_INSTALL_DATADIR}/tolvane)
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo/tolvan.scr
              ${PROJECT_SOURCE_DIR}/examples/demo/toluser.scr
              ${PROJECT_SOURCE_DIR}/examples/demo/config.znt
        DESTINATION ${TOLVANE_DEMO_DEST})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/demo/tools/
        DESTINATION ${TOLVANE_DEMO_DEST}/tools USE_SOURCE_PERMISSIONS)
