# What `cmake --install` puts beside the programs (which launcher/ installs
# into bin/): the manual pages, compressed; the demo's screen script as the
# system-wide one (etc/tolvane/tolvan.scr: /etc/tolvane under the prefix
# /usr, as the package has it, otherwise the prefix's own etc/, so that an
# install without root works); its toluser.scr as an example and the
# copyright file in the documentation; and the demo itself, a starting point
# for a screen script of one's own.
include(GNUInstallDirs)

# Every manual page in doc/ (section 1 and 5), gzip'ed as Debian wants them;
# tolvan(1) is tvm(1) under the other program's name.
find_program(TOLVANE_GZIP gzip REQUIRED)
file(GLOB TOLVANE_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.1
     ${PROJECT_SOURCE_DIR}/doc/*.5)
set(TOLVANE_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(TOLVANE_MAN_OUTPUTS "")
foreach(page ${TOLVANE_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  set(names ${name})
  if(name STREQUAL "tvm.1")
    list(APPEND names tolvan.1)
  endif()
  foreach(out ${names})
    add_custom_command(OUTPUT ${TOLVANE_MAN_DIR}/${out}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVANE_MAN_DIR}
                       COMMAND ${TOLVANE_GZIP} -9 -n -c ${page} > ${TOLVANE_MAN_DIR}/${out}.gz
                       DEPENDS ${page} VERBATIM)
    list(APPEND TOLVANE_MAN_OUTPUTS ${TOLVANE_MAN_DIR}/${out}.gz)
    install(FILES ${TOLVANE_MAN_DIR}/${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${TOLVANE_MAN_OUTPUTS})

# The system-wide screen script. Where it goes is decided when installing,
# when the prefix is known (cmake --install --prefix, cpack).
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(tolvane_etc /etc/tolvane)
  else()
    set(tolvane_etc \"\${CMAKE_INSTALL_PREFIX}/etc/tolvane\")
  endif()
  file(INSTALL DESTINATION \"\${tolvane_etc}\" TYPE FILE
       FILES \"${PROJECT_SOURCE_DIR}/examples/demo/tolvan.scr\")
")

set(TOLVANE_DOC_DEST ${CMAKE_INSTALL_DATADIR}/doc/tolvane)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${TOLVANE_DOC_DEST})
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo/toluser.scr
        DESTINATION ${TOLVANE_DOC_DEST}/examples)

set(TOLVANE_DEMO_DEST ${CMAKE_INSTALL_DATADIR}/tolvane)
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo/tolvan.scr
              ${PROJECT_SOURCE_DIR}/examples/demo/toluser.scr
              ${PROJECT_SOURCE_DIR}/examples/demo/config.znt
        DESTINATION ${TOLVANE_DEMO_DEST})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/demo/tools/
        DESTINATION ${TOLVANE_DEMO_DEST}/tools USE_SOURCE_PERMISSIONS)
