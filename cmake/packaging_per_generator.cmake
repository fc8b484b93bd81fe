# Read by cpack for each generator it runs: the .deb gets the Debian-only documents (the
# install component deb) besides everything a plain install installs.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CPACK_TRELK_BINARY_DIR};trelk;ALL;/"
        "${CPACK_TRELK_BINARY_DIR};trelk;deb;/")
endif()
