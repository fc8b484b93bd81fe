# trelk_install_man_page(PAGE): installs PAGE (a section 1 page in this source directory)
# compressed as Debian policy asks, gzip -9n: no name or time stamp in it, so that the same
# page always gives the same bytes.
find_program(TRELK_GZIP gzip REQUIRED)

function(trelk_install_man_page page)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
    add_custom_command(
        OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${TRELK_GZIP} -9nf ${copy}
        DEPENDS ${source}
        COMMENT "Compressing the manual page ${page}"
        VERBATIM)
    add_custom_target(man-${page} ALL DEPENDS ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
