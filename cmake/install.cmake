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

# The Maintainer field and the changelog's signature. Whoever ships the
# package to others sets it to their own name and address; Debian's
# DEBFULLNAME and DEBEMAIL, when both are set, give the default. Without
# them the package says it is a local build, at an address under .invalid,
# the domain kept for names that never reach anyone.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(wb_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(wb_default_maintainer "Local build of Wishboard <wishboard@local-build.invalid>")
endif()
set(WB_PACKAGE_MAINTAINER "${wb_default_maintainer}"
  CACHE STRING "Maintainer of the Debian package: \"Name <address>\"")

# /usr/share/doc/wishboard/copyright in Debian's machine-readable format,
# with the licence text of LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE wb_license_text)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" wb_license_text "${wb_license_text}")
string(STRIP "${wb_license_text}" wb_license_text)
string(REPLACE "\n\n" "\n.\n" wb_license_text "${wb_license_text}")
string(REPLACE "\n" "\n " wb_license_text "${wb_license_text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: wishboard\n"
  "\n"
  "Files: *\n"
  "Copyright: ${WB_COPYRIGHT_YEARS} ${WB_COPYRIGHT_HOLDER}\n"
  "License: ${WB_LICENSE}\n"
  " ${wb_license_text}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# changelog.gz, the Debian changelog made from NEWS.
set(wb_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_command(OUTPUT ${wb_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS -DVERSION=${PROJECT_VERSION}
          "-DMAINTAINER=${WB_PACKAGE_MAINTAINER}" -DOUTPUT=${wb_changelog}
          -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  COMMAND ${WB_GZIP} -9 -n -f ${wb_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  COMMENT "Making the changelog from NEWS" VERBATIM)
add_custom_target(wb_changelog ALL DEPENDS ${wb_changelog}.gz)
install(FILES ${wb_changelog}.gz NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wishboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${WB_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${WB_PACKAGE_MAINTAINER})
set(CPACK_RPM_PACKAGE_LICENSE ${WB_LICENSE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
  "Wishboard is a door program for bulletin-board systems on Linux. The BBS
starts it for one caller on one node with a drop file (DOOR32.SYS, DOOR.SYS,
PCBOARD.SYS and other families); callers see the board's shared list of file
requests, add one of their own or remove their own, on an ANSI terminal in
code page 437 or UTF-8. wishboard-admin, the sysop's tool, lists, removes,
edits, checks and exports the list while nodes run, and tells what the door
reads for a node's caller.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# cpack asks dpkg for the architecture, which is the building machine's; a
# cross build names the one it builds for.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the libraries the program really links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
