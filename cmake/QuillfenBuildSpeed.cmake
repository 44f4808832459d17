# What keeps the build quick on a two-core machine: one compiler cache for every build directory
# and every clone, and a fast linker (every test executable links every module, so touching one
# .cpp relinks them all).

# ccache, shared by every build directory and clone on the machine (its cache lives under $HOME,
# not in the tree). Paths under the source root are handed to the compiler relative to the build
# directory and the working directory is not hashed, so a clone in another folder reuses the
# objects of this one. The moc files point at their headers by relative paths as well.
# Sloppiness: precompiled headers need pch_defines and time_macros; the include file times are
# left out because a fresh clone's headers are all new.
option(QUILLFEN_CCACHE "Compile through ccache when it is installed" ON)
if(QUILLFEN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(QUILLFEN_CCACHE_PROGRAM ccache)
    find_program(QUILLFEN_ENV_PROGRAM env)
    if(QUILLFEN_CCACHE_PROGRAM AND QUILLFEN_ENV_PROGRAM)
        set(CMAKE_CXX_COMPILER_LAUNCHER ${QUILLFEN_ENV_PROGRAM}
            CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
            CCACHE_NOHASHDIR=true
            CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            ${QUILLFEN_CCACHE_PROGRAM})
        message(STATUS "Compiling through ${QUILLFEN_CCACHE_PROGRAM}")
    endif()
endif()

# The linker: mold, else gold, else the compiler's default (-DQUILLFEN_LINKER=default keeps the
# default; any other name is passed to -fuse-ld).
set(QUILLFEN_LINKER "auto" CACHE STRING "Linker for -fuse-ld (auto: mold, else gold; default: the compiler's own)")
set(quillfen_linker "")
if(QUILLFEN_LINKER STREQUAL "auto")
    foreach(candidate mold gold)
        find_program(QUILLFEN_LD_${candidate} ld.${candidate})
        if(QUILLFEN_LD_${candidate})
            set(quillfen_linker ${candidate})
            break()
        endif()
    endforeach()
elseif(NOT QUILLFEN_LINKER STREQUAL "default")
    set(quillfen_linker ${QUILLFEN_LINKER})
endif()
if(quillfen_linker)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${quillfen_linker})
    check_cxx_source_compiles("int main() { return 0; }" QUILLFEN_LINKER_${quillfen_linker}_WORKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(QUILLFEN_LINKER_${quillfen_linker}_WORKS)
        add_link_options(-fuse-ld=${quillfen_linker})
        message(STATUS "Linking with ${quillfen_linker}")
    endif()
endif()
