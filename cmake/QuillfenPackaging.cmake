# What an installed Quillfen carries besides the binary, the menu entry and the scalable icon
# (src/CMakeLists.txt): PNG icons, the AppStream metainfo, the manual page, the changelog, the
# screenshots, and the CPack settings that make a .deb of it all (scripts/package.sh).
#
# One version number: project(... VERSION) in CMakeLists.txt. It is the binary's --version, the
# About page and the appcast comparison (BuildConfig.h), the package's version, and it must be
# the top release of NEWS, from which the metainfo's releases and the package's changelog are made.

include(GNUInstallDirs)

set(QUILLFEN_PACKAGE_MAINTAINER "The Quillfen developers <maintainers@quillfen.invalid>"
    CACHE STRING "Maintainer of the .deb package (name <address>)")

# --- NEWS: the releases, newest first -----------------------------------------------------------
include(${CMAKE_CURRENT_LIST_DIR}/QuillfenNews.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)
quillfen_read_news(${PROJECT_SOURCE_DIR}/NEWS)
quillfen_check_news_version(${PROJECT_VERSION})
list(GET QUILLFEN_RELEASE_DATES 0 QUILLFEN_RELEASE_DATE)

# Installing and packaging need no generated files in the sanitizer and fuzz builds (their tools
# would run instrumented at build time).
if(QUILLFEN_SANITIZE OR QUILLFEN_FUZZ)
    return()
endif()

# --- The metainfo ---------------------------------------------------------------------------------
function(quillfen_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(QUILLFEN_METAINFO_RELEASES "")
list(LENGTH QUILLFEN_RELEASE_VERSIONS quillfen_release_count)
math(EXPR quillfen_last_release "${quillfen_release_count} - 1")
foreach(i RANGE ${quillfen_last_release})
    list(GET QUILLFEN_RELEASE_VERSIONS ${i} version)
    list(GET QUILLFEN_RELEASE_DATES ${i} date)
    string(APPEND QUILLFEN_METAINFO_RELEASES
        "    <release version=\"${version}\" date=\"${date}\">\n"
        "      <description>\n        <ul>\n")
    foreach(note IN LISTS QUILLFEN_RELEASE_NOTES_${i})
        quillfen_xml_escape(note "${note}")
        string(APPEND QUILLFEN_METAINFO_RELEASES "          <li>${note}</li>\n")
    endforeach()
    string(APPEND QUILLFEN_METAINFO_RELEASES "        </ul>\n      </description>\n    </release>\n")
endforeach()

# Addresses only for the settings a build has: the feedback form is where users reach us. The
# appcast is a feed for the program, not a page for people: AppStream has no address kind for it.
set(QUILLFEN_METAINFO_URLS "")
if(QUILLFEN_FEEDBACK_URL)
    quillfen_xml_escape(url "${QUILLFEN_FEEDBACK_URL}")
    string(APPEND QUILLFEN_METAINFO_URLS "  <url type=\"contact\">${url}</url>\n")
endif()

# The screenshots of the palette and the settings (data/screenshots, taken on the test desktop)
# ship in the package's documentation, /usr/share/doc/quillfen/screenshots. AppStream lists a
# screenshot by its web address, and no build setting gives one: the metainfo lists none.
set(QUILLFEN_METAINFO_SCREENSHOTS "")

configure_file(${PROJECT_SOURCE_DIR}/data/com.quillfen.Quillfen.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/data/com.quillfen.Quillfen.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/com.quillfen.Quillfen.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- The package's changelog, in Debian's format ----------------------------------------------------
# quillfen_rfc2822_date(<out> <YYYY-MM-DD>): "Mon, 14 Dec 2026 00:00:00 +0000".
function(quillfen_rfc2822_date out date)
    string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${date}")
    math(EXPR year "${CMAKE_MATCH_1}")
    math(EXPR month "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
    # Zeller's congruence (0 = Saturday), January and February counted as months 13 and 14.
    set(y ${year})
    set(m ${month})
    if(m LESS 3)
        math(EXPR m "${m} + 12")
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(${day} + (13 * (${m} + 1)) / 5 + ${y} % 100 + (${y} % 100) / 4 + (${y} / 100) / 4 + 5 * (${y} / 100)) % 7")
    set(weekdays Sat Sun Mon Tue Wed Thu Fri)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekdays ${weekday} weekday_name)
    math(EXPR month_index "${month} - 1")
    list(GET months ${month_index} month_name)
    set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# quillfen_wrap(<out> <text> <first prefix> <next prefix>): lines of at most 80 characters.
function(quillfen_wrap out text first next)
    string(REPLACE " " ";" words "${text}")
    set(result "")
    set(line "${first}")
    set(empty TRUE)
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(NOT empty AND length GREATER 80)
            string(APPEND result "${line}\n")
            set(line "${next}${word}")
        elseif(empty)
            set(line "${line}${word}")
        else()
            set(line "${line} ${word}")
        endif()
        set(empty FALSE)
    endforeach()
    set(${out} "${result}${line}\n" PARENT_SCOPE)
endfunction()

set(quillfen_changelog "")
foreach(i RANGE ${quillfen_last_release})
    list(GET QUILLFEN_RELEASE_VERSIONS ${i} version)
    list(GET QUILLFEN_RELEASE_DATES ${i} date)
    quillfen_rfc2822_date(when ${date})
    string(APPEND quillfen_changelog "quillfen (${version}) unstable; urgency=medium\n\n")
    foreach(note IN LISTS QUILLFEN_RELEASE_NOTES_${i})
        quillfen_wrap(wrapped "${note}" "  * " "    ")
        string(APPEND quillfen_changelog "${wrapped}")
    endforeach()
    string(APPEND quillfen_changelog "\n -- ${QUILLFEN_PACKAGE_MAINTAINER}  ${when}\n\n")
endforeach()
string(STRIP "${quillfen_changelog}" quillfen_changelog)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/data/changelog CONTENT "${quillfen_changelog}\n" @ONLY)

# --- Generated at build time: the manual page, the PNG icons, the compressed documents ----------
find_package(Qt6 REQUIRED COMPONENTS Svg)
find_program(QUILLFEN_GZIP gzip REQUIRED)

# quillfen(1) from the same table of options as --help (src/app/ManPage.cpp).
add_executable(quillfen_man_page ${PROJECT_SOURCE_DIR}/tools/ManPageWriter.cpp)
target_link_libraries(quillfen_man_page PRIVATE quillfen_app)
# The PNG sizes of the icon, drawn from the SVG with Qt Svg (already a build dependency).
add_executable(quillfen_render_icon ${PROJECT_SOURCE_DIR}/tools/IconRenderer.cpp)
target_link_libraries(quillfen_render_icon PRIVATE Qt6::Gui Qt6::Svg)

set(quillfen_doc_dir ${PROJECT_BINARY_DIR}/data/doc)
set(quillfen_generated "")
add_custom_command(OUTPUT ${quillfen_doc_dir}/quillfen.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quillfen_doc_dir}
    COMMAND quillfen_man_page ${quillfen_doc_dir}/quillfen.1 ${PROJECT_VERSION} ${QUILLFEN_RELEASE_DATE}
    COMMAND ${QUILLFEN_GZIP} -9nf ${quillfen_doc_dir}/quillfen.1
    DEPENDS quillfen_man_page
    COMMENT "Writing the manual page quillfen(1)" VERBATIM)
list(APPEND quillfen_generated ${quillfen_doc_dir}/quillfen.1.gz)
# Without a timestamp or a name inside, so the same text gives the same bytes.
add_custom_command(OUTPUT ${quillfen_doc_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quillfen_doc_dir}
    COMMAND ${QUILLFEN_GZIP} -9nc ${PROJECT_BINARY_DIR}/data/changelog > ${quillfen_doc_dir}/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/data/changelog VERBATIM)
list(APPEND quillfen_generated ${quillfen_doc_dir}/changelog.gz)
foreach(size 48 64 128 256)
    set(png ${PROJECT_BINARY_DIR}/data/icons/${size}x${size}/quillfen.png)
    add_custom_command(OUTPUT ${png}
        COMMAND quillfen_render_icon ${PROJECT_SOURCE_DIR}/data/icons/quillfen.svg ${size} ${png}
        DEPENDS quillfen_render_icon ${PROJECT_SOURCE_DIR}/data/icons/quillfen.svg VERBATIM)
    list(APPEND quillfen_generated ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quillfen_install_files ALL DEPENDS ${quillfen_generated})

install(FILES ${quillfen_doc_dir}/quillfen.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(quillfen_docs_dir ${CMAKE_INSTALL_DATADIR}/doc/quillfen)
install(FILES ${quillfen_doc_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/NEWS
    ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION ${quillfen_docs_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/screenshots/ DESTINATION ${quillfen_docs_dir}/screenshots
    FILES_MATCHING PATTERN "*.png")

# --- The .deb -------------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillfen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillfen developers")
set(CPACK_PACKAGE_CONTACT "${QUILLFEN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AI writing assistant for the whole desktop")
# The extended description: CPack puts the summary above it and indents each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillfen works in every application of an X11 or Wayland desktop. Alt+S
corrects the spelling and grammar of the current line in place, Alt+J opens
a palette of prompts that transform the selected text, and a held shortcut
dictates.

Answers come from any OpenAI-compatible server. The user's API key is kept
in the desktop's Secret Service.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLFEN_PACKAGE_MAINTAINER}")
# The libraries the binary links, as dpkg-shlibdeps finds them; then what it needs at run time
# that no link shows: the emoji font of the palette's icons, Qt's platform plugins for X11
# (qt6-qpa-plugins) and Wayland (qt6-wayland), the accessibility bus that selections are read
# through, and libsecret, which QtKeychain loads only when it runs (without it the user's key
# cannot reach GNOME Keyring; Debian's QtKeychain merely recommends a keyring), and Qt's SQLite
# driver, a plugin the history's database is opened through.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-color-emoji, qt6-qpa-plugins, qt6-wayland, at-spi2-core, libsecret-1-0, libqt6sql6-sqlite")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
