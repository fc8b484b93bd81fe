# CPack: `cpack -G DEB` and `cpack -G TGZ` in a build directory package what the install
# rules install. The .deb is the same package as the one debian/ builds: its fields, its
# changelog and its copyright come from debian/ (the one place a packager edits), and it
# holds what Debian keeps in every package's documents, compressed as policy asks, in
# place of the plain README.md and LICENSE.

# debian/control's source and binary stanzas: "Field: value" lines, a description's
# continuation lines indented, " ." for an empty line in it.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/control control_lines)
set(control_description "")
set(in_description OFF)
foreach(line IN LISTS control_lines)
    if(line MATCHES "^([A-Za-z-]+): *(.*)$")
        set(control_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        set(in_description OFF)
        if(CMAKE_MATCH_1 STREQUAL "Description")
            set(in_description ON)
        endif()
    elseif(in_description AND line MATCHES "^ (.*)$")
        set(text "${CMAKE_MATCH_1}")
        if(text STREQUAL ".")
            set(text "")
        endif()
        string(APPEND control_description "${text}\n")
    endif()
endforeach()
string(STRIP "${control_description}" control_description)
foreach(field Maintainer Homepage Section Priority Description)
    if(NOT DEFINED control_${field})
        message(FATAL_ERROR "debian/control has no ${field} field")
    endif()
endforeach()

# The placeholders of debian/control unless a packager sets them here too.
set(TRELK_MAINTAINER "${control_Maintainer}"
    CACHE STRING "The .deb's Maintainer field: NAME <ADDRESS> (default from debian/control)")
set(TRELK_HOMEPAGE "${control_Homepage}"
    CACHE STRING "The .deb's Homepage field (default from debian/control)")

# The changelog names the version it describes; a new version needs a new entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_lines)
list(GET changelog_lines 0 changelog_head)
if(NOT changelog_head MATCHES "^trelk \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "debian/changelog does not begin with an entry for "
                        "trelk ${PROJECT_VERSION}: ${changelog_head}")
endif()

# gzip -9n, as dh_compress does: no name or time stamp in the file, the same bytes each time.
set(packaging ${CMAKE_BINARY_DIR}/packaging)
foreach(document debian/changelog:changelog README.md:README.md)
    string(REPLACE ":" ";" document "${document}")
    list(GET document 0 source)
    list(GET document 1 name)
    add_custom_command(
        OUTPUT ${packaging}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${packaging}/${name}
        COMMAND ${TRELK_GZIP} -9nf ${packaging}/${name}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source}
        COMMENT "Compressing ${source} for the .deb"
        VERBATIM)
    list(APPEND package_documents ${packaging}/${name}.gz)
endforeach()
add_custom_target(package-documents ALL DEPENDS ${package_documents})

# Component deb is left out of a plain install; the DEB generator adds it and leaves out
# component plain (packaging_per_generator.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${package_documents}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME trelk)
set(CPACK_PACKAGE_VENDOR "the trelk authors")
set(CPACK_PACKAGE_CONTACT "${TRELK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
if(NOT control_Description STREQUAL PROJECT_DESCRIPTION)
    message(FATAL_ERROR "debian/control's summary (${control_Description}) is not the "
                        "project's description (${PROJECT_DESCRIPTION})")
endif()
set(CPACK_PACKAGE_DESCRIPTION "${control_description}")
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
set(CPACK_DEBIAN_PACKAGE_SECTION "${control_Section}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "${control_Priority}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRELK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TRELK_HOMEPAGE}")
# Depends comes from the binaries themselves (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_TRELK_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_TRELK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TRELK_GIT ${TRELK_GIT})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging_per_generator.cmake)
include(CPack)
