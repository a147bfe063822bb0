# Install rules and the Debian package (cpack -G DEB, or `make package`).
include(GNUInstallDirs)

# Only what a sysop needs goes into the package, whatever other parts of the
# build may install.
set(VORNIKAL_COMPONENT vornikal)

install(TARGETS vornikal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT ${VORNIKAL_COMPONENT})

# Debian ships man pages compressed, without a time stamp in the gzip header.
set(manpage_source ${PROJECT_SOURCE_DIR}/docs/vornikal.1)
find_program(VORNIKAL_GZIP gzip)
if(VORNIKAL_GZIP)
  set(manpage ${CMAKE_BINARY_DIR}/vornikal.1.gz)
  add_custom_command(OUTPUT ${manpage}
                     COMMAND sh -c "'${VORNIKAL_GZIP}' -9nc '${manpage_source}' > '${manpage}'"
                     DEPENDS ${manpage_source} VERBATIM)
  add_custom_target(vornikal_manpage ALL DEPENDS ${manpage})
else()
  set(manpage ${manpage_source})
endif()
install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT ${VORNIKAL_COMPONENT})

# CMAKE_INSTALL_DOCDIR is share/doc/vornikal.
if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT ${VORNIKAL_COMPONENT})
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          COMPONENT ${VORNIKAL_COMPONENT} PATTERN ".*" EXCLUDE)
endif()

# Debian sorts 3.7a after 3.7 and before 3.7b and 3.8, as the releases run;
# the package revision follows the hyphen.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornikal)
set(CPACK_PACKAGE_VERSION 3.7a)
set(CPACK_DEBIAN_PACKAGE_VERSION 3.7a)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "vornikal maintainers <maintainers@users.noreply.c-seed-e2200383.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet echomail tear and origin line post-processor")
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vornikal runs after the tosser on message areas stored as *.MSG files.
For every new message that came from one of the system's own addresses it
rewrites the tail in place: a new tear line, the area's own origin line,
the SEEN-BY and PATH lines kept; the file is cut to its new length.

It reads DOS-era configurations, areas files and toss logs unchanged,
mapping drive letters to host directories.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};vornikal;${VORNIKAL_COMPONENT};/")
include(CPack)
