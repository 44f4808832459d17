# One static library per source folder. Every .cpp/.h of the folder belongs to it, so a new
# class needs no CMake edit. Dependencies point down only (app -> features -> capture, hotkeys,
# ai -> platform -> core); quillfen_check_layers() refuses a library that links one above it.
function(quillfen_add_module name dir)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(sources)
        file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
        add_library(${name} STATIC ${all})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} ${scope} Qt6::Core ${ARG_LIBS})
endfunction()

# A GoogleTest executable registered with CTest. LABELS: unit, integration or e2e.
function(quillfen_add_test name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quillfen_test_support ${ARG_LIBS})
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABEL STREQUAL "e2e" AND QUILLFEN_SANITIZE)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitizers/SlowUnwindDefaults.cpp)
    endif()
    if(ARG_LABEL STREQUAL "unit" OR ARG_LABEL STREQUAL "integration")
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()

# Fails the configuration when a module links a module of a higher layer (a cycle in the
# making). Layers are listed from the ground up; a module may link only modules of lower layers
# or of its own layer that come before it in the list.
function(quillfen_check_layers)
    set(seen "")
    foreach(module ${ARGN})
        get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
        if(links)
            foreach(link ${links})
                if(link MATCHES "^quillfen_" AND NOT link IN_LIST seen)
                    message(FATAL_ERROR "${module} links ${link}, which is not below it")
                endif()
            endforeach()
        endif()
        list(APPEND seen ${module})
    endforeach()
endfunction()
