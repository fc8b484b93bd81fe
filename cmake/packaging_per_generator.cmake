# Read by cpack for each generator it runs. The .deb gets the Debian-only documents (the
# install component deb) and not the plain README.md and LICENSE (component plain).
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CPACK_TRELK_BINARY_DIR};trelk;Unspecified;/"
        "${CPACK_TRELK_BINARY_DIR};trelk;deb;/")
endif()

# The time every file in the packages is given (CPack reads SOURCE_DATE_EPOCH), so that
# one commit gives the same bytes wherever and whenever it is built: as given, else the
# last commit's time, else (a tree without its git history) the date of the changelog's
# latest entry, as dpkg-buildpackage takes it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    include(${CPACK_TRELK_SOURCE_DIR}/cmake/source_date.cmake)
    trelk_source_date(${CPACK_TRELK_SOURCE_DIR} epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
