# Read by cpack for each generator it runs. The .deb gets the Debian-only documents (the
# install component deb) and, for the licence, its copyright file alone: Debian wants no
# second licence file (component licence) beside it.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CPACK_TRELK_BINARY_DIR};trelk;Unspecified;/"
        "${CPACK_TRELK_BINARY_DIR};trelk;deb;/")
endif()
