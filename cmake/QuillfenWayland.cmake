# Wayland client code generated from protocol descriptions, and where those descriptions are.
#
#   quillfen_wayland_protocols(<target> <xml>...)
#
# generates the client header and glue code of each protocol into the build tree and adds them to
# <target> (a library or executable); the header is included by its name,
# "<xml basename>-client-protocol.h".
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
pkg_get_variable(WAYLAND_SCANNER_PROGRAM wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER_PROGRAM)
    find_program(WAYLAND_SCANNER_PROGRAM wayland-scanner REQUIRED)
endif()
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)

# KDE's protocols (fake input, key state) from plasma-wayland-protocols.
find_path(QUILLFEN_PLASMA_PROTOCOLS_DIR fake-input.xml
    PATHS /usr/share/plasma-wayland-protocols REQUIRED NO_DEFAULT_PATH)
# The wlroots protocols (data control, layer shell): Debian ships their descriptions only with the
# Rust protocol bindings' sources.
file(GLOB _quillfen_wlr_dirs
    /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
find_path(QUILLFEN_WLR_PROTOCOLS_DIR wlr-data-control-unstable-v1.xml
    PATHS ${_quillfen_wlr_dirs} REQUIRED NO_DEFAULT_PATH)

# The virtual keyboard of wlroots compositors: no Debian package ships its description, so the
# tree keeps it.
set(QUILLFEN_VIRTUAL_KEYBOARD_PROTOCOL
    ${PROJECT_SOURCE_DIR}/src/platform/wayland/protocols/virtual-keyboard-unstable-v1.xml)

function(quillfen_wayland_protocols target)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
    file(MAKE_DIRECTORY ${out_dir})
    foreach(xml IN LISTS ARGN)
        get_filename_component(name ${xml} NAME_WE)
        set(header ${out_dir}/${name}-client-protocol.h)
        set(code ${out_dir}/${name}-protocol.c)
        add_custom_command(OUTPUT ${header}
            COMMAND ${WAYLAND_SCANNER_PROGRAM} client-header ${xml} ${header}
            DEPENDS ${xml} VERBATIM)
        add_custom_command(OUTPUT ${code}
            COMMAND ${WAYLAND_SCANNER_PROGRAM} private-code ${xml} ${code}
            DEPENDS ${xml} VERBATIM)
        target_sources(${target} PRIVATE ${header} ${code})
        # The generated glue is C: compiled as such, and held to no warning of ours.
        set_source_files_properties(${code} PROPERTIES LANGUAGE C COMPILE_OPTIONS "-w")
    endforeach()
    target_include_directories(${target} PUBLIC ${out_dir})
    target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON)
endfunction()
