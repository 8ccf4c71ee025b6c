# Shared build helpers.

# mirelune_library(NAME): a static library of every .cpp/.h in the calling folder.
function(mirelune_library name)
    file(GLOB _src CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    if(NOT _src)
        set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# mirelune_tests(LIBS ...): one QtTest executable per tst_*.cpp in the calling folder.
# A test source can carry lines of the form
#   // ctest: LIBS widgets editors        extra libraries to link
#   // ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse
# so that adding a test never touches a shared list.
function(mirelune_tests)
    cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    get_filename_component(_area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    foreach(_file ${_tests})
        get_filename_component(_name ${_file} NAME_WE)
        set(_target ${_area}_${_name})
        add_executable(${_target} ${_file})
        target_link_libraries(${_target} PRIVATE testcommon ${T_LIBS} Qt5::Test)
        set(_libs "")
        set(_props TIMEOUT 120)
        file(STRINGS ${_file} _lines REGEX "^// ctest: ")
        foreach(_line ${_lines})
            string(REGEX REPLACE "^// ctest: " "" _line "${_line}")
            separate_arguments(_words UNIX_COMMAND "${_line}")
            list(POP_FRONT _words _kind)
            if(_kind STREQUAL "LIBS")
                list(APPEND _libs ${_words})
            elseif(_kind STREQUAL "PROPERTIES")
                list(APPEND _props ${_words})
            endif()
        endforeach()
        if(_libs)
            target_link_libraries(${_target} PRIVATE ${_libs})
        endif()
        add_test(NAME ${_area}.${_name} COMMAND ${_target})
        set_tests_properties(${_area}.${_name} PROPERTIES ${_props}
            ENVIRONMENT "MIRELUNE_TEST_MEDIA=${CMAKE_BINARY_DIR}/testmedia;MIRELUNE_BUILD_DIR=${CMAKE_BINARY_DIR};MIRELUNE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endforeach()
endfunction()
