# trelk_source_date(SOURCE_DIR VARIABLE): the time the source tree is from, in seconds
# since 1970: its last commit's when SOURCE_DIR is the top of a git checkout, else the
# date of debian/changelog's latest entry (its trailer line, RFC 5322 as dpkg writes it).
function(trelk_source_date source_dir variable)
    execute_process(
        COMMAND git -C ${source_dir} rev-parse --show-toplevel
        RESULT_VARIABLE status OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${source_dir}" here)
        if(top STREQUAL here)
            execute_process(
                COMMAND git -C ${source_dir} log -1 --format=%ct
                RESULT_VARIABLE status OUTPUT_VARIABLE epoch ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
                set(${variable} ${epoch} PARENT_SCOPE)
                return()
            endif()
        endif()
    endif()

    file(STRINGS ${source_dir}/debian/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    if(NOT trailer MATCHES
       "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
        message(FATAL_ERROR "debian/changelog: no date in the latest entry's trailer: ${trailer}")
    endif()
    set(day ${CMAKE_MATCH_1})
    list(FIND months ${CMAKE_MATCH_2} month)
    set(year ${CMAKE_MATCH_3})
    # Days from 1970-01-01 to the date (the proleptic Gregorian calendar, March-based year
    # so that the leap day ends it).
    math(EXPR month "${month} + 1")
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
    else()
        math(EXPR month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
         "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    math(EXPR offset "(${CMAKE_MATCH_8} * 60 + ${CMAKE_MATCH_9}) * 60")
    if(CMAKE_MATCH_7 STREQUAL "+")
        math(EXPR offset "-${offset}")
    endif()
    math(EXPR epoch "${days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6} + ${offset}")
    set(${variable} ${epoch} PARENT_SCOPE)
endfunction()
