# Install rules and the Debian package (cpack -G DEB, or `make package`).
include(GNUInstallDirs)

set(VORNIKAL_MAINTAINER "vornikal developers <vornikal@example.org>"
    CACHE STRING "Maintainer field of the Debian package: \"Name <address>\"")
set(VORNIKAL_HOMEPAGE "https://example.org/vornikal/"
    CACHE STRING "Homepage field of the Debian package")
# A packager whose own tools strip (and keep the symbols apart) turns it off.
option(VORNIKAL_INSTALL_STRIP "Strip the installed binary" ON)
# debian/ brings its own copyright, changelog and lintian overrides, which
# debhelper installs; two copies of them would clash.
option(VORNIKAL_INSTALL_DEBIAN_FILES
       "Install the copyright, changelog.Debian.gz and lintian overrides" ON)

# Only what a sysop needs goes into the package, whatever other parts of the
# build may install.
set(VORNIKAL_COMPONENT vornikal)

install(TARGETS vornikal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT ${VORNIKAL_COMPONENT})
if(VORNIKAL_INSTALL_STRIP AND CMAKE_STRIP)
  install(CODE "
    set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:vornikal>\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\${installed}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"could not strip \${installed}\")
    endif()"
    COMPONENT ${VORNIKAL_COMPONENT})
endif()

# Debian's machine-readable copyright file, the licence text taken from
# LICENSE (a blank line becomes " .", every line one blank in).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\n" "" licence "${licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(licence_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^Copyright[^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence " ${licence}")
set(copyright ${CMAKE_BINARY_DIR}/doc/copyright)
file(CONFIGURE OUTPUT ${copyright} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vornikal
Source: ${VORNIKAL_HOMEPAGE}

Files: *
Copyright: ${licence_holder}
License: Expat
${licence}
")

# Debian ships man pages and changelogs compressed, without a time stamp in
# the gzip header.
find_program(VORNIKAL_GZIP gzip REQUIRED)
set(CPACK_DEBIAN_PACKAGE_VERSION ${VORNIKAL_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.Debian.in ${CMAKE_BINARY_DIR}/doc/changelog.Debian
               @ONLY)
set(manpage ${CMAKE_BINARY_DIR}/doc/vornikal.1.gz)
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
add_custom_command(OUTPUT ${manpage}
                   COMMAND sh -c "'${VORNIKAL_GZIP}' -9nc '${PROJECT_SOURCE_DIR}/docs/vornikal.1' > '${manpage}'"
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/vornikal.1 VERBATIM)
add_custom_command(OUTPUT ${changelog}
                   COMMAND sh -c "'${VORNIKAL_GZIP}' -9nc '${CMAKE_BINARY_DIR}/doc/changelog.Debian' > '${changelog}'"
                   DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.Debian VERBATIM)
add_custom_target(vornikal_docs ALL DEPENDS ${manpage} ${changelog})
install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT ${VORNIKAL_COMPONENT})

# CMAKE_INSTALL_DOCDIR is share/doc/vornikal.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT ${VORNIKAL_COMPONENT})
if(VORNIKAL_INSTALL_DEBIAN_FILES)
  install(FILES ${copyright} ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT ${VORNIKAL_COMPONENT})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME vornikal COMPONENT ${VORNIKAL_COMPONENT})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT ${VORNIKAL_COMPONENT} PATTERN ".*" EXCLUDE)

# Debian sorts 3.7a after 3.7 and before 3.7b and 3.8, as the releases run;
# the package revision follows the hyphen.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornikal)
set(CPACK_PACKAGE_VERSION ${CPACK_DEBIAN_PACKAGE_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "${VORNIKAL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORNIKAL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORNIKAL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet echomail tear and origin line post-processor")
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vornikal runs after the tosser on FidoNet echomail areas, stored as *.MSG
files or as JAM bases. For every new message that one of the system's own
addresses wrote, it rewrites the tail: a new tear line and the area's own
origin line, the SEEN-BY and PATH lines kept. It reads DOS-era
configurations, areas files and toss logs unchanged, maps drive letters to
host directories, locks what it changes, and can show what it would do with
--dry-run. It works beside tossers such as crashmail.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};vornikal;${VORNIKAL_COMPONENT};/")
include(CPack)
