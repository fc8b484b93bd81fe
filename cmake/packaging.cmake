# CPack: `cpack -G DEB` and `cpack -G TGZ` in a build directory package what the install
# rules install. The .deb gets, instead of LICENSE, what Debian keeps in every package's
# documents: the licence as `copyright` and the package's changelog, installed only into it.

set(TRELK_PACKAGE_MAINTAINER "the trelk authors <trelk-authors@example.org>"
    CACHE STRING "The .deb's Maintainer field and changelog signature: NAME <ADDRESS>")

# The changelog names the version it describes; a new version needs a new entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^trelk \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog.in does not begin with an entry for "
                        "trelk ${PROJECT_VERSION}: ${changelog_head}")
endif()
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
add_custom_command(
    OUTPUT ${changelog}.gz
    COMMAND ${TRELK_GZIP} -9nkf ${changelog}
    DEPENDS ${changelog}
    COMMENT "Compressing the package's changelog"
    VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${changelog}.gz)

# Component deb is left out of a plain install; the DEB generator adds it
# (packaging_per_generator.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME trelk)
set(CPACK_PACKAGE_VENDOR "the trelk authors")
set(CPACK_PACKAGE_CONTACT "${TRELK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines kept under 80 columns, as Debian's control files want them; CPack indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "trelk reads one D88 floppy disk image (a file that may hold up to 64 disks)\n"
    "and cuts files out of it into the current directory: DEMO.SYS and FMDRV from\n"
    "the disk it recognises as the first disk of a set, and every music block on\n"
    "any disk as MUS00, MUS01 and so on. It never changes the image.\n"
    "\n"
    "trelk-show lists what is in an image (the disk table, every track's sector\n"
    "headers and what is wrong with them) and what trelk would cut from it, and\n"
    "why, as text or JSON.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR TGZ)
find_program(TRELK_DPKG_DEB dpkg-deb)
if(TRELK_DPKG_DEB)
    list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRELK_PACKAGE_MAINTAINER}")
# Depends comes from the binaries themselves (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_TRELK_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging_per_generator.cmake)
include(CPack)
