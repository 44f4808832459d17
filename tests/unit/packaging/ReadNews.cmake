# cmake -DNEWS=<file> -DVERSION=<x.y.z> -P ReadNews.cmake: reads NEWS as the build does, checks
# its top release against VERSION and prints each release as "<version> <date>: <change> | ...".
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/QuillfenNews.cmake)
quillfen_read_news(${NEWS})
quillfen_check_news_version(${VERSION})
set(i 0)
foreach(version IN LISTS QUILLFEN_RELEASE_VERSIONS)
    list(GET QUILLFEN_RELEASE_DATES ${i} date)
    list(JOIN QUILLFEN_RELEASE_NOTES_${i} " | " notes)
    message("${version} ${date}: ${notes}")
    math(EXPR i "${i} + 1")
endforeach()
