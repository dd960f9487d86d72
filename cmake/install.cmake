# Install rules and the Debian package. `cmake --install` and CPack share
# these rules: the programs, the manual pages wishboard(1) and wishboard-admin(1), the guides and the
# examples, each in the place GNUInstallDirs gives it.
include(GNUInstallDirs)

install(TARGETS wishboard wishboard-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as Debian keeps them; man reads both.
find_program(WB_GZIP gzip REQUIRED)
set(wb_manpages)
foreach(page wishboard.1 wishboard-admin.1)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${WB_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/${page} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND wb_manpages ${compressed})
endforeach()
add_custom_target(wb_manpage ALL DEPENDS ${wb_manpages})
install(FILES ${wb_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The guides keep their place beside README.md and examples/, so the links
# between them hold in the installed tree too.
file(GLOB wb_guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${wb_guides} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# Examples keep their modes, so the wrapper scripts stay executable.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)

set(WB_PACKAGE_CONTACT "Wishboard developers <wishboard@localhost>"
  CACHE STRING "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wishboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${WB_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door: a shared list of file requests for every node")
set(CPACK_PACKAGE_DESCRIPTION
  "Wishboard is a door program for bulletin-board systems on Linux. The BBS
starts it for one caller on one node with a drop file (DOOR32.SYS, DOOR.SYS,
PCBOARD.SYS and other families); callers see the board's shared list of file
requests, add one of their own or remove their own, on an ANSI terminal in
code page 437 or UTF-8. wishboard-admin, the sysop's tool, lists, removes,
edits, checks and exports the list while nodes run, and tells what the door
reads for a node's caller.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the libraries the program really links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
